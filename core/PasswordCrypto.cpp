/*
 * Wraps the 32-byte vault key into a text that opens with the user's passphrase, and opens such a
 * text again. Wrapping draws a fresh salt, stretches the passphrase into a key and seals the vault
 * key under it. The text carries the iteration count and the salt, so unwrapping can repeat the
 * derivation from text and passphrase alone. The count is parsed and checked against its limits
 * before the derivation runs. The same unit also computes the key check value and judges whether a
 * new passphrase is acceptable.
 */
#include "core/PasswordCrypto.h"

#include "core/CryptoLabels.h"
#include "core/KivoCrypto.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace {

using Code = PasswordCryptoError::Code;

const QString versionPrefix = QStringLiteral("v2$");
constexpr QChar separator = u'$';

// Decimal digits with at most one leading sign, within the unsigned 32-bit range.
// Nothing is trimmed: a space anywhere makes the count unreadable.
std::optional<quint32> parseIterationCount(QStringView text)
{
    qsizetype position = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        position = 1;
    }
    // Empty text and a lone sign have no digits and are refused here, not read as 0.
    if (position == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; position < text.size(); ++position) {
        const char16_t c = text.at(position).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint64(c - u'0');
        // Checked after every digit, so the next multiplication starts from at most 4294967295 and
        // cannot overflow 64 bits, however long the text is. "4294967296" is refused at its last
        // digit.
        if (value > 0xFFFF'FFFFull)
            return std::nullopt;
    }
    // "-0" passes as 0, while "-5" is refused.
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

struct WrappedKeyText
{
    quint32 iterations;
    // A view into the string given to readWrappedKeyText, which must outlive it.
    QStringView payload;
};

WrappedKeyText readWrappedKeyText(const QString &text)
{
    // "$" is not a base64 character, so a bare payload cannot be mistaken for versioned text.
    if (!text.startsWith(versionPrefix))
        return { PasswordCrypto::unversionedIterations, text };

    // Cut at the first "$" that follows a non-empty piece: leading "$" are skipped
    // and the payload is everything after that "$", whole.
    QStringView rest = QStringView(text).mid(versionPrefix.size());
    while (!rest.isEmpty() && rest.front() == separator)
        rest = rest.mid(1);
    const qsizetype cut = rest.indexOf(separator);
    // "v2$600000" has no second "$" and "v2$600000$" has nothing after it; both are refused.
    if (rest.isEmpty() || cut < 0 || cut + 1 == rest.size())
        throw PasswordCryptoError(Code::invalidWrappedKey);
    const auto iterations = parseIterationCount(rest.left(cut));
    // The count comes from the text, so it is bounded before use: a huge one would block the
    // thread in the derivation.
    if (!iterations || *iterations < PasswordCrypto::minimumIterations
        || *iterations > PasswordCrypto::maximumIterations)
        throw PasswordCryptoError(Code::invalidWrappedKey);
    return { *iterations, rest.mid(cut + 1) };
}

// User-perceived characters, each brought to its canonical composition so that
// precomposed and decomposed forms of one letter count as the same character.
QStringList graphemes(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // "e" followed by U+0301 is one piece of two code units and becomes the single U+00E9.
        if (end > start)
            result.append(text.mid(start, end - start).normalized(QString::NormalizationForm_C));
        start = end;
    }
    return result;
}

} // namespace

const char *PasswordCryptoError::what() const noexcept
{
    switch (code()) {
    case Code::encryptionFailed:
        return "The vault key could not be encrypted.";
    case Code::decryptionFailed:
        return "The vault key could not be decrypted.";
    case Code::incorrectPassphrase:
        return "The recovery passphrase is incorrect.";
    case Code::invalidWrappedKey:
        return "The wrapped recovery key is invalid.";
    case Code::keyDerivationFailed:
        return "The recovery key could not be derived.";
    }
    return "The vault key could not be decrypted.";
}

namespace PasswordCrypto {

QByteArray randomBytes(qsizetype count)
{
    return KivoCrypto::randomBytes(count);
}

QByteArray deriveKey(const QString &passphrase, const QByteArray &salt, quint32 iterations)
{
    QByteArray password = passphrase.toUtf8();
    // Tied to the scope, so the UTF-8 copy is also wiped when the derivation throws. The caller's
    // QString is not touched.
    KivoCrypto::ScopedWipe wipePassword(password);
    try {
        return KivoCrypto::pbkdf2HmacSha256(password, salt, iterations, vaultKeySize);
    } catch (const KivoCrypto::CryptoError &) {
        throw PasswordCryptoError(Code::keyDerivationFailed);
    }
}

QString wrapVaultKey(const QByteArray &vaultKey, const QString &passphrase)
{
    if (vaultKey.size() != vaultKeySize)
        throw PasswordCryptoError(Code::encryptionFailed);
    const QByteArray salt = randomBytes(saltSize);
    QByteArray key = deriveKey(passphrase, salt, currentIterations);
    KivoCrypto::ScopedWipe wipeKey(key);
    const QByteArray box = KivoCrypto::aesGcmSeal(key, vaultKey);
    // Writing the count used keeps older texts readable after currentIterations changes, as long
    // as their count stays within the limits.
    return versionPrefix + QString::number(currentIterations) + separator
        + KivoCrypto::encodeBase64(salt + box);
}

QByteArray unwrapVaultKey(const QString &wrappedKey, const QString &passphrase)
{
    const WrappedKeyText text = readWrappedKeyText(wrappedKey);
    const auto payload = KivoCrypto::decodeBase64(text.payload.toString());
    if (!payload || payload->size() <= saltSize)
        throw PasswordCryptoError(Code::invalidWrappedKey);
    const QByteArray salt = payload->left(saltSize);
    const QByteArray box = payload->mid(saltSize);

    QByteArray key = deriveKey(passphrase, salt, text.iterations);
    KivoCrypto::ScopedWipe wipeKey(key);
    QByteArray vaultKey;
    try {
        vaultKey = KivoCrypto::aesGcmOpen(key, box);
    } catch (const KivoCrypto::CryptoError &) {
        // GCM cannot tell a wrong key from an altered box, so both are reported as a wrong
        // passphrase.
        throw PasswordCryptoError(Code::incorrectPassphrase);
    }
    // The passphrase was right (the tag verified), so a key of another length is a
    // bad wrapped text, not a wrong passphrase; it could not encrypt a vault either.
    if (vaultKey.size() != vaultKeySize) {
        KivoCrypto::wipe(vaultKey);
        throw PasswordCryptoError(Code::invalidWrappedKey);
    }
    return vaultKey;
}

QString vaultKeyCheck(const QByteArray &vaultKey)
{
    return KivoCrypto::encodeBase64(KivoCrypto::hmac(
        KivoCrypto::HashFunction::sha256, vaultKey, QByteArray(CryptoLabels::vaultKeyCheck)));
}

std::optional<QString> passphraseIssue(const QString &passphrase)
{
    // The rules ignore white space at the ends, but deriveKey does not: those spaces are part of
    // the passphrase there.
    const QString trimmed = passphrase.trimmed();
    if (graphemes(trimmed).size() < minimumPassphraseLength)
        return QStringLiteral("Use at least %1 characters.").arg(minimumPassphraseLength);
    // Lower-casing stops case from adding variety: "aAaAbBbBcCcC" has 12 characters but 3 distinct
    // ones, below the 5 needed.
    const QStringList lowered = graphemes(trimmed.toLower());
    if (QSet<QString>(lowered.cbegin(), lowered.cend()).size() < minimumDistinctCharacters)
        return QStringLiteral("Use a less repetitive passphrase.");
    return std::nullopt;
}

} // namespace PasswordCrypto
