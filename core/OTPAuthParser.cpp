/*
 * Reads otpauth setup links into account drafts and writes a Provider back out as such a link.
 * parse splits the text with QUrl, takes issuer and account from the label, and looks up
 * parameters through queryItems and queryValue; one bad secret, algorithm, digit count or period
 * rejects the whole link. failureMessage is a separate step that picks a message from the text's
 * prefix alone. otpauthURI goes the other way and percent-encodes issuer, name and secret so that
 * they cannot change the link's structure.
 */
#include "core/OTPAuthParser.h"

#include "core/TOTPGenerator.h"

#include <QStringDecoder>
#include <QUrl>

namespace {

int hexValue(QChar character)
{
    const char16_t unit = character.unicode();
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// All-or-nothing percent-decoding: every "%" must start two hexadecimal digits
// and the decoded bytes must be valid UTF-8, otherwise nothing. (Qt's own
// decoders keep a stray "%" or replace broken UTF-8, which would make a
// half-decoded text look like a decoded one.)
std::optional<QString> percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype index = 0; index < text.size();) {
        if (text[index] != QLatin1Char('%')) {
            qsizetype end = index;
            while (end < text.size() && text[end] != QLatin1Char('%'))
                ++end;
            // A run up to the next "%" is converted in one piece, so a surrogate pair is never
            // split between two toUtf8 calls.
            bytes += QStringView(text).mid(index, end - index).toUtf8();
            index = end;
            continue;
        }
        // At index 0, "%41" has size 3 and passes, while "%4" has size 2 and is refused before its
        // digits are read.
        if (index + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        index += 3;
    }
    // A leading byte-order mark is data here, not a marker to drop.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works lazily: the assignment to QString runs the conversion, so hasError means
    // something only after this line. Because it is stateless, a sequence cut off at the end
    // counts as an error.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString removingSurroundingSlashes(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start] == QLatin1Char('/'))
        ++start;
    qsizetype end = text.size();
    while (end > start && text[end - 1] == QLatin1Char('/'))
        --end;
    return text.mid(start, end - start);
}

// Splits at ":" at most once, dropping empty pieces; an empty piece does not
// use up the split ("::alice" gives one piece, "Acme::alice" gives "Acme" and
// ":alice").
QStringList splitLabel(const QString &label)
{
    // "Acme:alice:x" gives "Acme" and "alice:x", since the loop stops after the first piece;
    // "Acme:" gives one piece.
    QStringList pieces;
    qsizetype pieceStart = 0;
    for (qsizetype index = 0; index < label.size(); ++index) {
        if (label[index] != QLatin1Char(':'))
            continue;
        if (index > pieceStart)
            pieces << label.mid(pieceStart, index - pieceStart);
        pieceStart = index + 1;
        if (pieces.size() == 1)
            break;
    }
    if (pieceStart < label.size())
        pieces << label.mid(pieceStart);
    return pieces;
}

// A decimal integer: an optional sign, then ASCII digits only, within 64 bits.
std::optional<qint64> decimalInteger(const QString &text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-'))) {
        negative = text[index] == QLatin1Char('-');
        ++index;
    }
    if (index == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which has room for the minimum.
    qint64 value = 0;
    // For "42" the value goes 0, -4, -42, and the sign is turned at the end. The builtins report
    // an overflow instead of wrapping.
    for (; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, unit - u'0', &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // A positive 9223372036854775808 has been accumulated as the minimum, which has no positive
    // counterpart in 64 bits.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

// An integer parameter: missing or empty gives the default; otherwise it must
// be a decimal integer within the range.
std::optional<qint64> integerParameter(
    const std::optional<QString> &value, qint64 fallback, const TOTPGenerator::ClosedRange &range)
{
    if (!value || value->isEmpty())
        return fallback;
    const auto number = decimalInteger(*value);
    if (!number || !range.contains(*number))
        return std::nullopt;
    return number;
}

bool isUnreserved(char byte)
{
    // Bytes of a multi-byte UTF-8 character lie above 0x7F, which is negative where char is
    // signed; either way they match no range here and get encoded.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool isSecretCharacter(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= '2' && byte <= '7') || byte == '=';
}

// Every UTF-8 byte outside `keep` as "%" and two upper-case hex digits. Text
// that is not well-formed UTF-16 is encoded too (its stray halves as U+FFFD),
// never written out raw.
template<typename Predicate>
QString percentEncoded(const QString &text, Predicate keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString encoded;
    encoded.reserve(bytes.size());
    for (const char byte : bytes) {
        if (keep(byte)) {
            encoded.append(QLatin1Char(byte));
        } else {
            // The unsigned copy keeps the shift from giving a negative index: 0xC3 splits into 12
            // and 3 and becomes "%C3".
            const auto value = quint8(byte);
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[value >> 4]));
            encoded.append(QLatin1Char(hex[value & 0x0F]));
        }
    }
    return encoded;
}

} // namespace

namespace OTPAuthParser {

QList<QueryItem> queryItems(const QString &encodedQuery)
{
    QList<QueryItem> items;
    // Pieces are split before they are decoded, so an encoded "%26" or "%3D" stays inside its
    // value. A piece that does not decode is kept as written.
    const auto decoded = [](const QString &text) { return percentDecoded(text).value_or(text); };
    for (const QString &part : encodedQuery.split(QLatin1Char('&'))) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // "flag" has no value, "flag=" has an empty one, and "a=b=c" gives "a" and "b=c" because
        // only the first sign splits.
        if (equals < 0)
            items.append({ decoded(part), std::nullopt });
        else
            items.append({ decoded(part.left(equals)), decoded(part.mid(equals + 1)) });
    }
    return items;
}

// `name` must be given in lower case, as only the item's side is folded. The first match decides:
// if it has no value, a later duplicate is not consulted.
std::optional<QString> queryValue(const QString &name, const QList<QueryItem> &items)
{
    for (const QueryItem &item : items) {
        if (item.name.toLower() != name)
            continue;
        if (!item.value)
            return std::nullopt;
        return item.value->trimmed();
    }
    return std::nullopt;
}

std::optional<ProviderDraft> parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("otpauth")
        || url.host().toLower() != QLatin1String("totp"))
        return std::nullopt;

    // The path is taken in encoded form so that percentDecoded, with its all-or-nothing rule, does
    // the decoding; a path it refuses is used as it stands.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    QString label = removingSurroundingSlashes(percentDecoded(encodedPath).value_or(encodedPath));
    // Handles labels that were encoded twice: "Acme%253Aalice" becomes "Acme%3Aalice" above and
    // "Acme:alice" here. A label that is "100%" after the first pass fails the second and is kept.
    if (const auto twiceDecoded = percentDecoded(label))
        label = *twiceDecoded;

    QString issuer;
    QString account;
    if (label.contains(QLatin1Char(':'))) {
        const QStringList pieces = splitLabel(label);
        // value() gives an empty string for a piece that is not there, so "Acme:" leaves the
        // account empty and the name falls back to the issuer below.
        issuer = pieces.value(0);
        account = pieces.value(1);
    } else {
        account = label;
    }

    const QList<QueryItem> items
        = url.hasQuery() ? queryItems(url.query(QUrl::FullyEncoded)) : QList<QueryItem>();

    if (const auto issuerParameter = queryValue(QStringLiteral("issuer"), items);
        issuerParameter && !issuerParameter->isEmpty())
        issuer = *issuerParameter;

    const auto secret = queryValue(QStringLiteral("secret"), items);
    if (!secret || secret->isEmpty() || !TOTPGenerator::isValidSecret(*secret))
        return std::nullopt;

    // A missing or empty algorithm means SHA-1, but an unknown name rejects the link, since
    // falling back would create an entry with wrong codes.
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
    if (const auto name = queryValue(QStringLiteral("algorithm"), items); name && !name->isEmpty()) {
        const auto known = totpAlgorithmFromLinkParameter(*name);
        if (!known)
            return std::nullopt;
        algorithm = *known;
    }

    const auto digits
        = integerParameter(queryValue(QStringLiteral("digits"), items), 6, TOTPGenerator::supportedDigits);
    const auto period
        = integerParameter(queryValue(QStringLiteral("period"), items), 30, TOTPGenerator::supportedPeriods);
    // Absent or empty values have become 6 and 30 by now, so a missing result means a malformed or
    // out-of-range number.
    if (!digits || !period)
        return std::nullopt;

    ProviderDraft draft;
    draft.issuer = issuer.trimmed();
    const QString trimmedAccount = account.trimmed();
    if (!trimmedAccount.isEmpty())
        draft.name = trimmedAccount;
    else if (!draft.issuer.isEmpty())
        draft.name = draft.issuer;
    else
        draft.name = QStringLiteral("Imported Account");
    draft.secret = *secret;
    draft.algorithm = algorithm;
    draft.digits = *digits;
    draft.period = *period;
    return draft;
}

QString failureMessage(const QString &text)
{
    // Trimmed and folded as parse does with the text, scheme and host, so a link in capitals gets
    // the matching message.
    const QString start = text.trimmed().toLower();
    if (start.startsWith(QLatin1String("otpauth-migration://")))
        return QStringLiteral(
            "This is a Google Authenticator export, which Kivo can't import yet. Add each account "
            "with its original setup QR code or secret instead.");
    if (start.startsWith(QLatin1String("otpauth://hotp")))
        return QStringLiteral(
            "This is a counter-based (HOTP) code. Kivo supports time-based (TOTP) codes only.");
    if (start.startsWith(QLatin1String("otpauth://totp")))
        return QStringLiteral("This TOTP QR code has an invalid secret or uses settings Kivo can't generate "
                              "(supported: SHA1/SHA256/SHA512, 6\u20138 digits).");
    return QStringLiteral("This QR code doesn't contain a TOTP setup link.");
}

} // namespace OTPAuthParser

QString Provider::otpauthURI() const
{
    const QString trimmedIssuer = issuer.trimmed();
    const QString encodedIssuer = percentEncoded(trimmedIssuer, isUnreserved);
    const QString encodedName = percentEncoded(name.trimmed(), isUnreserved);
    // Issuer "Acme Inc" with name "alice" gives "Acme%20Inc:alice". The separating colon stays
    // raw, while a colon inside either part is encoded.
    const QString label
        = trimmedIssuer.isEmpty() ? encodedName : encodedIssuer + QLatin1Char(':') + encodedName;

    // A valid secret is written as it stands; anything else in it is encoded
    // so that no "&", "#" or "?" can add to or cut the query.
    QString plainSecret = secret;
    // Upper case is applied before encoding because isSecretCharacter keeps capitals only: "ab cd"
    // is written as "ABCD", where lower-case letters would turn into percent codes.
    plainSecret.remove(QLatin1Char(' '));
    QStringList items { QStringLiteral("secret=")
        + percentEncoded(plainSecret.toUpper(), isSecretCharacter) };
    if (!trimmedIssuer.isEmpty())
        items << QStringLiteral("issuer=") + encodedIssuer;
    items << QStringLiteral("algorithm=") + rawValue(algorithm);
    items << QStringLiteral("digits=") + QString::number(digits);
    items << QStringLiteral("period=") + QString::number(period);
    return QStringLiteral("otpauth://totp/") + label + QLatin1Char('?') + items.join(QLatin1Char('&'));
}
