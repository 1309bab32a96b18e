// The vault key wrapped with the recovery passphrase: the text format shared with
// other devices, its readers' checks in order, the key check and the passphrase rules.
#include "core/KivoCrypto.h"
#include "core/PasswordCrypto.h"
#include <QTest>

using Code = PasswordCryptoError::Code;
// Lets addColumn<Code> and QFETCH carry the error code through a test row. The macro specialises a
// Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(Code)

namespace {

// Made with an independent implementation (Python's hashlib and cryptography) for
// this vault key and passphrase, as another device would write them.
const QByteArray fixtureKey = [] {
    // Bytes 0 to 31 in order. The first one is a zero, so a key that was cut at a NUL, as C
    // strings are, would fail the comparisons.
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}();
const QString fixturePassphrase = QStringLiteral("correct horse battery staple");
// Ten million iterations, a hundred times the lower bound, so reading this one text takes far
// longer than reading the others.
const QString atUpperBound
    = QStringLiteral("v2$10000000$YTNhG22djmep2KWu99OykM5klOMOZAs/crvjrbEx0fS4uFD+Vag7UN4fEHd5KWXizoRc+dRcI/"
                     "r5S1xuv0PTpC2IDG+ErzYn+H8urA==");
// The 104 characters decode to 76 bytes: 16 of salt, 12 of nonce, 32 of ciphertext and 16 of tag.
// The prefix is kept apart so that rows can put other counts in front of the same payload.
const QString lowerBoundPayload
    = QStringLiteral("FZ0DhNb+Cva80NBQIFsG87LoBeOJcOcgzNu1AJtVNRntdtxEMuEgFWzXvPdrS6tKh5KqoNvYnhydq0pWoGXpd+"
                     "xFWCnxC7VW02b/dQ==");
const QString atLowerBound = QStringLiteral("v2$100000$") + lowerBoundPayload;
// Carries neither prefix nor count, so the reader has to supply 100,000 itself. Raising the count
// for newly written texts must not change that number.
const QString unversioned = QStringLiteral("0kLpptQNHDCF9RYXdyOHHXQV6tEj7X5amVRWXM6kJutYoxGNBGE4UnMZ/"
                                           "LBZ1vG5KEWzZMhFbh8BkMfPu2vCBHzL3XbW4IMidlOIyA==");
// A correctly sealed 16-byte "vault key".
const QString sixteenByteKey = QStringLiteral(
    "v2$100000$7ei4OcpWXAXWi+OtH9JkHMdci7ccikRexFomOjlS29KzcmoiGYybLqfc+UAHSDtIimtlGRikSFS42Pm1");
const QString fixtureKeyCheck = QStringLiteral("9IVvbZU3dQxYPGU65Y3teKspF+sRMDFa0RXhL9Bt8CE=");

// Flips the lowest bit of one payload byte and encodes the result again. The text stays
// well-formed Base64 of the right length, so only the decryption can refuse it. The offset must
// lie within 0 to 75.
QString withPayloadByteFlipped(qsizetype offset)
{
    QByteArray payload = *KivoCrypto::decodeBase64(lowerBoundPayload);
    payload[offset] = char(payload[offset] ^ 0x01);
    return QStringLiteral("v2$100000$") + KivoCrypto::encodeBase64(payload);
}

// Filler of a chosen length in valid Base64, so that the outcome depends on the payload's length
// and not on its spelling.
QString payloadOf(qsizetype size)
{
    return QStringLiteral("v2$100000$") + KivoCrypto::encodeBase64(QByteArray(size, 'p'));
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot without that ending, which then runs once per row and fetches its columns by name.
class TestPasswordCrypto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrapWritesTheVersionedText()
    {
        const QByteArray vaultKey = KivoCrypto::randomBytes(32);
        const QString first = PasswordCrypto::wrapVaultKey(vaultKey, fixturePassphrase);
        const QString second = PasswordCrypto::wrapVaultKey(vaultKey, fixturePassphrase);
        // 10 characters of "v2$600000$" plus 104 of Base64 for the 76-byte payload. Another
        // iteration count with more digits, or another salt or nonce size, changes this number.
        QCOMPARE(first.size(), 114);
        QVERIFY(first.startsWith(QStringLiteral("v2$600000$")));
        // The same key and passphrase must give different texts, which fails if salt and nonce are
        // both reused between calls.
        QVERIFY(first != second);
        QCOMPARE(PasswordCrypto::unwrapVaultKey(first, fixturePassphrase), vaultKey);
        QCOMPARE(PasswordCrypto::unwrapVaultKey(second, fixturePassphrase), vaultKey);
    }

    // Texts that must open with the fixture passphrase, including odd spellings of the count that
    // are accepted and so have to stay readable.
    void unwrapReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("iteration count at the upper bound") << atUpperBound;
        QTest::newRow("iteration count at the lower bound") << atLowerBound;
        QTest::newRow("unversioned payload at 100,000") << unversioned;
        QTest::newRow("plus sign") << QStringLiteral("v2$+100000$") + lowerBoundPayload;
        QTest::newRow("leading zero") << QStringLiteral("v2$0100000$") + lowerBoundPayload;
        // An empty part between prefix and count is skipped here, whereas a second dollar after
        // the count is refused in unwrapRefuses.
        QTest::newRow("dollar right after the prefix") << QStringLiteral("v2$$100000$") + lowerBoundPayload;
    }

    void unwrapReads()
    {
        QFETCH(QString, text);
        QCOMPARE(PasswordCrypto::unwrapVaultKey(text, fixturePassphrase), fixtureKey);
    }

    // Separates texts that are malformed, reported as invalidWrappedKey, from well-formed ones
    // that do not decrypt, reported as incorrectPassphrase.
    void unwrapRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<Code>("expected");
        const QString pass = fixturePassphrase;
        const Code invalid = Code::invalidWrappedKey;
        const Code incorrect = Code::incorrectPassphrase;
        QTest::newRow("prefix only") << QStringLiteral("v2$") << pass << invalid;
        QTest::newRow("no separator after the count") << QStringLiteral("v2$600000") << pass << invalid;
        QTest::newRow("nothing after the separator") << QStringLiteral("v2$600000$") << pass << invalid;
        QTest::newRow("99,999 iterations")
            << QStringLiteral("v2$99999$") + lowerBoundPayload << pass << invalid;
        QTest::newRow("10,000,001 iterations")
            << QStringLiteral("v2$10000001$") + lowerBoundPayload << pass << invalid;
        QTest::newRow("negative count")
            << QStringLiteral("v2$-100000$") + lowerBoundPayload << pass << invalid;
        // 4294967396 is 2^32 + 100, so a parser that wrapped at 32 bits would see 100 instead of
        // an overflow.
        QTest::newRow("beyond 32 bits")
            << QStringLiteral("v2$4294967396$") + lowerBoundPayload << pass << invalid;
        QTest::newRow("two signs") << QStringLiteral("v2$++100000$") + lowerBoundPayload << pass << invalid;
        QTest::newRow("space before the count")
            << QStringLiteral("v2$ 100000$") + lowerBoundPayload << pass << invalid;
        // 0x186a0 is 100,000, a count within the bounds, so the row is refused for its notation
        // and not for its value.
        QTest::newRow("hexadecimal count")
            << QStringLiteral("v2$0x186a0$") + lowerBoundPayload << pass << invalid;
        QTest::newRow("upper-case prefix")
            << QStringLiteral("V2$100000$") + lowerBoundPayload << pass << invalid;
        // Only the first dollar after the count separates. The second stays in the payload, where
        // it is no Base64 character.
        QTest::newRow("dollar left in the payload")
            << QStringLiteral("v2$100000$$") + lowerBoundPayload << pass << invalid;
        // Cuts off the two "=" signs. The remaining characters still hold the full 76 bytes, but
        // the decoder insists on padding.
        QTest::newRow("payload without padding")
            << QStringLiteral("v2$100000$") + lowerBoundPayload.chopped(2) << pass << invalid;
        // The break falls between two groups of four characters, where a lenient decoder would
        // most easily skip it.
        QTest::newRow("line break in the payload")
            << QStringLiteral("v2$100000$") + lowerBoundPayload.left(8) + u'\n' + lowerBoundPayload.mid(8)
            << pass << invalid;
        QTest::newRow("trailing line break") << atLowerBound + u'\n' << pass << invalid;
        QTest::newRow("empty text") << QString() << pass << invalid;
        // 16 bytes are a salt with nothing after it, which counts as a malformed text. From 17
        // bytes on, the failure is reported as a wrong passphrase, even at 43 bytes, one short of
        // salt, nonce and tag together.
        QTest::newRow("16-byte payload") << payloadOf(16) << pass << invalid;
        QTest::newRow("17-byte payload") << payloadOf(17) << pass << incorrect;
        QTest::newRow("43-byte payload") << payloadOf(43) << pass << incorrect;
        // The passphrase is used untrimmed, although passphraseIssue ignores outer white space
        // when it counts.
        QTest::newRow("passphrase with a trailing space") << atLowerBound << pass + u' ' << incorrect;
        QTest::newRow("other passphrase")
            << unversioned << QStringLiteral("Correct horse battery staple") << incorrect;
        // One row for each part of the payload, by its first offset: salt at 0, nonce at 16,
        // ciphertext at 28. The last row takes byte 75, the end of the tag.
        QTest::newRow("altered salt") << withPayloadByteFlipped(0) << pass << incorrect;
        QTest::newRow("altered nonce") << withPayloadByteFlipped(16) << pass << incorrect;
        QTest::newRow("altered ciphertext") << withPayloadByteFlipped(28) << pass << incorrect;
        QTest::newRow("altered tag") << withPayloadByteFlipped(75) << pass << incorrect;
        // The passphrase opened it: a key of another length is a bad text, never a wrong passphrase.
        QTest::newRow("sealed key of 16 bytes") << sixteenByteKey << pass << invalid;
    }

    // QFAIL does not raise a PasswordCryptoError, so the catch block cannot hide an unwrap that
    // succeeded.
    void unwrapRefuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        QFETCH(Code, expected);
        try {
            PasswordCrypto::unwrapVaultKey(text, passphrase);
            QFAIL("unwrapped");
        } catch (const PasswordCryptoError &error) {
            QCOMPARE(error.code(), expected);
        }
    }

    void passphraseBytesAreTakenAsGiven()
    {
        const QString composed = QStringLiteral("P\u00e4ssphrase \u00fcn\u00efcode");
        // Form D splits the accented letters: U+00E4 becomes U+0061 followed by U+0308. Both
        // strings look alike on screen but are different passphrases, because nothing normalises
        // them before the derivation.
        const QString decomposed = composed.normalized(QString::NormalizationForm_D);
        const QString wrapped = PasswordCrypto::wrapVaultKey(fixtureKey, composed);
        QCOMPARE(PasswordCrypto::unwrapVaultKey(wrapped, composed), fixtureKey);
        QVERIFY_THROWS_EXCEPTION(PasswordCryptoError, PasswordCrypto::unwrapVaultKey(wrapped, decomposed));
    }

    // Wrapping takes 32-byte keys only. The description is compared too, so a change of its
    // wording has to be made here as well.
    void wrapRefusesAKeyOfAnotherLength()
    {
        try {
            PasswordCrypto::wrapVaultKey(QByteArray(16, 'k'), fixturePassphrase);
            QFAIL("wrapped");
        } catch (const PasswordCryptoError &error) {
            QCOMPARE(error.code(), Code::encryptionFailed);
            QCOMPARE(error.description(), QStringLiteral("The vault key could not be encrypted."));
        }
    }

    // Zero iterations are handed straight to deriveKey, past the bounds that unwrapVaultKey
    // applies to the count in a text.
    void derivationRefusedByTheLibrary()
    {
        try {
            PasswordCrypto::deriveKey(fixturePassphrase, QByteArray(16, 's'), 0);
            QFAIL("derived");
        } catch (const PasswordCryptoError &error) {
            QCOMPARE(error.code(), Code::keyDerivationFailed);
        }
    }

    void keyCheck()
    {
        QCOMPARE(PasswordCrypto::vaultKeyCheck(fixtureKey), fixtureKeyCheck);
        const QByteArray other = KivoCrypto::randomBytes(32);
        // 32 bytes in Base64 take 44 characters, the last of them padding.
        QCOMPARE(PasswordCrypto::vaultKeyCheck(other).size(), 44);
        QCOMPARE(PasswordCrypto::vaultKeyCheck(other), PasswordCrypto::vaultKeyCheck(QByteArray(other)));
        QVERIFY(PasswordCrypto::vaultKeyCheck(other) != fixtureKeyCheck);
    }

    // An empty issue column stands for an accepted passphrase. The rows show two rules in order:
    // at least 12 characters after trimming, then at least 5 different ones regardless of case.
    void passphraseIssue_data()
    {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("issue");
        const QString tooShort = QStringLiteral("Use at least 12 characters.");
        const QString repetitive = QStringLiteral("Use a less repetitive passphrase.");
        const QString e = QStringLiteral("e\u0301");
        QTest::newRow("empty") << QString() << tooShort;
        QTest::newRow("white space only") << QStringLiteral(" \t\n \u00a0 \u2028   ") << tooShort;
        // 16 characters as typed, but 11 once the outer white space is gone.
        QTest::newRow("eleven letters inside spaces") << QStringLiteral("   abcdefghijk \n") << tooShort;
        QTest::newRow("twelve times one letter") << QStringLiteral("aaaaaaaaaaaa") << repetitive;
        QTest::newRow("a and b in both cases") << QStringLiteral("aAbBabABbaBA") << repetitive;
        QTest::newRow("five letters") << QStringLiteral("abcdeabcdeab") << QString();
        // The inner space counts twice over: it is the twelfth character and the fifth different
        // one.
        QTest::newRow("four letters and an inner space") << QStringLiteral("abcd abcdabc") << QString();
        // 17 UTF-16 units, 11 user-perceived characters.
        QTest::newRow("decomposed accents count once") << QStringLiteral("abcde") + e.repeated(6) << tooShort;
        QTest::newRow("flags count once")
            << QStringLiteral("\U0001F1EB\U0001F1EE").repeated(6) + "abcde" << tooShort;
        // a, b, c and the one accented e, written both ways.
        QTest::newRow("precomposed equals decomposed") << QStringLiteral("abc\u00e9") + e.repeated(4)
                + QStringLiteral("\u00e9").repeated(4) << repetitive;
        // Long enough at 13 characters. Without case folding there would be five different ones
        // and the passphrase would pass; folded, only é, a, b and c remain.
        QTest::newRow("accented capitals lower-case")
            << QStringLiteral("\u00c9\u00e9\u00c9\u00e9abcabcabc") << repetitive;
        QTest::newRow("accents make it varied")
            << QStringLiteral("e\u00e9\u00e8\u00ea\u00eb").repeated(3) << QString();
    }

    void passphraseIssue()
    {
        QFETCH(QString, passphrase);
        QFETCH(QString, issue);
        const auto found = PasswordCrypto::passphraseIssue(passphrase);
        QCOMPARE(found.value_or(QString()), issue);
        // value_or alone cannot tell an empty message from no message, so the presence of a value
        // is compared separately.
        QCOMPARE(found.has_value(), !issue.isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestPasswordCrypto)
#include "tst_passwordcrypto.moc"
