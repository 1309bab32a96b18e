// Encrypted entries: the ciphertext text shared with other devices, the payload's
// reading rules and the refusals of bad text, keys and boxes.
#include "core/JSONCoding.h"
#include "core/KivoCrypto.h"
#include "core/VaultCiphertextCodec.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

// Lets a whole Provider be a test column. The macro specialises a Qt template and therefore has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Provider)

namespace {

// The bytes 0 to 31, the 32 bytes of an AES-256 key. foreignCiphertext is sealed under exactly
// this key, so changing it makes that text unreadable.
QByteArray fixtureKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}

// Sealed by an independent implementation (Python's cryptography) under fixtureKey(),
// from a payload written as a phone writes it: its own member order, an escaped
// slash, the date in seconds since 2001.
const QString foreignCiphertext = QStringLiteral(
    "Djw4VXo+Ty4foB8ys4ECVzzfQNqCwy/"
    "mW0k7LefYDz8Rejl7wc323bkGpfmqKyrfy6OwuAJWeS6CpfVYfJ2zL3ruMSRRK5aPRxNeqwvP4Bd"
    "D8X0MawV1GXr8u0hsVyTCy9CCK486rBJ/MEf0tmNzitt/G9JA59WLXuw86Gudeh1yQxfSQzqeFG3VQpTsBn/"
    "ddChwmx0r6RTNSciFe9pKqaw"
    "q2yU6HIxcQAa4L/YRR60icRgQ9TjnmxoXtrGS4byU7nJkbLoTMqnOME806mT7Z8EpQpVhm1VhyP0UMk2PTc+M7IeSqQuKhXRgP+bwCY/"
    "Ihom"
    "TBvmQ++Pm0id8MCfTao1XhQDXbulwUpi+ZYxoUuLyfsprlCC76q1H+CyuqdNYmh18NM2cvM1y7HKeBuSvBjLxnqQYzA==");

// Leaves the colour, the logo and the other unset fields at Provider's defaults, which
// absentOptionalTextsAreLeftOut() depends on. fromKivoDate() takes seconds since 1970; the payload
// stores them since 2001, 978307200 less.
Provider sampleEntry()
{
    Provider entry;
    entry.id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    entry.name = QStringLiteral("alice@example.com");
    entry.issuer = QStringLiteral("Example");
    entry.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    entry.updatedAt = EntryDate::fromKivoDate(1735689600.123456);
    return entry;
}

// Seals bytes without going through encrypt(), so a test can hand decrypt() JSON that encrypt()
// would not write.
QString sealedPayload(const QByteArray &json, const QByteArray &key = fixtureKey())
{
    return KivoCrypto::encodeBase64(KivoCrypto::aesGcmSeal(key, json));
}

// Shows the JSON members as they were written, before decrypt() fills in defaults. The text must
// be valid Base64, since the result is dereferenced unchecked; JSON that is not an object comes
// back as an empty object.
QJsonObject openedPayload(const QString &ciphertext)
{
    const QByteArray json = KivoCrypto::aesGcmOpen(fixtureKey(), *KivoCrypto::decodeBase64(ciphertext));
    return QJsonDocument::fromJson(json).object();
}

// Has no braces so that readsPayloads_data() can append a member. That function also cuts members
// out by their exact text, commas included, so a change of order or spacing here would leave its
// replacements without effect.
const QByteArray minimalMembers
    = R"("name":"n","issuer":"","secret":"JBSWY3DP","visibleOnMac":true,"visibleOnMobile":false,"updatedAt":0.5)";

} // namespace

// The codec is checked from both ends: encrypt() and decrypt() against each other, and each
// against payloads opened or sealed directly through KivoCrypto. A mistake that both directions
// share would pass the round trip but not the direct checks.
class TestVaultCiphertextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generatedKeysAreFreshAndFull()
    {
        const QByteArray key = VaultCiphertextCodec::generateVaultKey();
        QCOMPARE(key.size(), 32);
        QVERIFY(key != VaultCiphertextCodec::generateVaultKey());
    }

    void roundTrip_data()
    {
        QTest::addColumn<Provider>("entry");
        QTest::newRow("plain") << sampleEntry();
        Provider custom = sampleEntry();
        custom.algorithm = TOTPAlgorithm::sha512;
        custom.digits = 8;
        custom.period = 60;
        custom.brandColorHex = QStringLiteral("#3366FF");
        custom.logoIdentifier = QStringLiteral("key/fill");
        custom.visibleOnMac = false;
        custom.visibleOnWatch = false;
        custom.isPinned = true;
        QTest::newRow("every field set") << custom;
        Provider unusual = sampleEntry();
        // Quotes and the backslash need JSON escapes, and the last character takes two UTF-16
        // units, so both escaping and UTF-8 conversion have to be exact.
        unusual.name = QStringLiteral("Zoë \"quoted\" \\ \u2028 \U0001F511");
        unusual.issuer = QString();
        // The optional holds an empty text here, which is different from holding nothing, and the
        // difference has to survive the round trip.
        unusual.brandColorHex = QString();
        // TOTPGenerator gives no code for 10 digits or a period of 0, but the codec has to carry
        // such values unchanged.
        unusual.digits = 10;
        unusual.period = 0;
        // Doubles of this size are 2^-23 apart, so adding 1e-6 moves eight steps. About 9.54e-7 is
        // left once the 2001 offset is taken away, a very small number for the JSON to keep.
        unusual.updatedAt = EntryDate::fromKivoDate(978307200.0 + 1e-6);
        QTest::newRow("odd texts and values") << unusual;
        // EntryDate's constructor takes seconds since 2001 directly, without the shift that
        // fromKivoDate() makes.
        const auto dated = [](double updatedAt) {
            Provider entry = sampleEntry();
            entry.updatedAt = EntryDate(updatedAt);
            return entry;
        };
        QTest::newRow("date with a fine fraction") << dated(170.123456);
        QTest::newRow("date far past") << dated(-63113903999.999);
        QTest::newRow("date far future") << dated(252423993599.999);
    }

    void roundTrip()
    {
        QFETCH(Provider, entry);
        const QString first = VaultCiphertextCodec::encrypt(entry, fixtureKey());
        const QString second = VaultCiphertextCodec::encrypt(entry, fixtureKey());
        // Sealing the same entry twice under one key must give different texts, because each call
        // needs a fresh nonce; AES-GCM loses its protection when a nonce repeats under a key.
        QVERIFY(first != second);
        QCOMPARE(VaultCiphertextCodec::decrypt(first, entry.id, fixtureKey()), entry);
        QCOMPARE(VaultCiphertextCodec::decrypt(second, entry.id, fixtureKey()), entry);

        // nonce + JSON + tag, base64 with padding on one line; the id stays outside.
        const QByteArray json = QJsonDocument(entry.toPayloadJson()).toJson(QJsonDocument::Compact);
        // 28 is a 12-byte nonce plus a 16-byte tag; GCM adds no padding, so the rest is as long as
        // the JSON.
        QCOMPARE(KivoCrypto::decodeBase64(first)->size(), json.size() + 28);
        // Base64 writes four characters for each started group of three bytes. 100 bytes of JSON
        // give 128 sealed bytes, (128 + 2) / 3 = 43 groups and 172 characters; a line break would
        // make the text longer.
        QCOMPARE(first.size(), (json.size() + 28 + 2) / 3 * 4);
        QVERIFY(!openedPayload(first).contains(QStringLiteral("id")));
    }

    void absentOptionalTextsAreLeftOut()
    {
        const QJsonObject payload = openedPayload(VaultCiphertextCodec::encrypt(sampleEntry(), fixtureKey()));
        QVERIFY(!payload.contains(QStringLiteral("brandColorHex")));
        QVERIFY(!payload.contains(QStringLiteral("logoIdentifier")));
        QCOMPARE(payload.value(QStringLiteral("algorithm")).toString(), QStringLiteral("SHA1"));
        QCOMPARE(payload.value(QStringLiteral("updatedAt")).toDouble(), 1735689600.123456 - 978307200.0);
        // Name, issuer, secret, algorithm, digits, period, three visibility flags, the pin and the
        // date make eleven. A new payload member has to be counted here.
        QCOMPARE(payload.size(), 11);
    }

    void readsAnotherDevicesCiphertext()
    {
        const Provider entry
            = VaultCiphertextCodec::decrypt(foreignCiphertext, QStringLiteral("doc-1"), fixtureKey());
        QCOMPARE(entry.id, QStringLiteral("doc-1"));
        QCOMPARE(entry.name, QStringLiteral("alice@example.com"));
        QCOMPARE(entry.issuer, QStringLiteral("Example"));
        QCOMPARE(entry.secret, QStringLiteral("JBFHX9CSUMMI2IFV"));
        // Algorithm, digits and period all differ from the defaults SHA1, 6 and 30, so a member
        // that was skipped in reading would be noticed.
        QCOMPARE(entry.algorithm, TOTPAlgorithm::sha256);
        QCOMPARE(entry.digits, 8);
        QCOMPARE(entry.period, 60);
        QCOMPARE(entry.brandColorHex, std::optional(QStringLiteral("#FF0000")));
        QCOMPARE(entry.logoIdentifier, std::optional(QStringLiteral("key/fill")));
        QVERIFY(entry.visibleOnMac && !entry.visibleOnMobile && !entry.visibleOnWatch && entry.isPinned);
        // The payload counts from 2001, so it holds 757382400.25; adding 978307200 gives the time
        // since 1970.
        QCOMPARE(entry.updatedAt.toKivoDate(), 1735689600.25);
    }

    void readsPayloads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("expectedAlgorithm");
        const QByteArray minimal = '{' + minimalMembers + '}';
        const auto with = [&](const QByteArray &member) { return '{' + minimalMembers + ',' + member + '}'; };
        QTest::newRow("required members only") << minimal << true << QStringLiteral("SHA1");
        // Null is read like a missing member and falls back to SHA1, whereas an unknown text such
        // as "sha1" further down is an error.
        QTest::newRow("null algorithm") << with(R"("algorithm":null)") << true << QStringLiteral("SHA1");
        QTest::newRow("algorithm SHA512")
            << with(R"("algorithm":"SHA512")") << true << QStringLiteral("SHA512");
        QTest::newRow("id member ignored") << with(R"("id":"other")") << true << QStringLiteral("SHA1");
        QTest::newRow("unknown member ignored")
            << with(R"("favourite":[1])") << true << QStringLiteral("SHA1");
        QTest::newRow("lower-case algorithm") << with(R"("algorithm":"sha1")") << false << QString();
        // A member that may be absent must still have the right type when present: neither the
        // text "6" nor the number 1 is converted.
        QTest::newRow("digits as text") << with(R"("digits":"6")") << false << QString();
        QTest::newRow("flag as number") << with(R"("isPinned":1)") << false << QString();
        QByteArray noIssuer = minimal;
        // The comma goes too, so the JSON stays well formed and the missing member is what causes
        // the refusal. An empty issuer is accepted, an absent one is not.
        noIssuer.replace(R"("issuer":"",)", "");
        QTest::newRow("no issuer") << noIssuer << false << QString();
        QByteArray noDate = minimal;
        noDate.replace(R"(,"updatedAt":0.5)", "");
        QTest::newRow("no date") << noDate << false << QString();
        QByteArray noFlag = minimal;
        noFlag.replace(R"("visibleOnMac":true,)", "");
        QTest::newRow("no visibleOnMac") << noFlag << false << QString();
        QTest::newRow("array") << '[' + minimal + ']' << false << QString();
        QTest::newRow("not JSON") << QByteArray("name=n") << false << QString();
    }

    void readsPayloads()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QString, expectedAlgorithm);
        const QString ciphertext = sealedPayload(json);
        if (!readable) {
            // The box itself is sealed correctly, so the failure comes from reading the JSON and
            // keeps its own type instead of becoming a VaultCiphertextError.
            QVERIFY_THROWS_EXCEPTION(JSONDecodingError,
                VaultCiphertextCodec::decrypt(ciphertext, QStringLiteral("id"), fixtureKey()));
            return;
        }
        const Provider entry
            = VaultCiphertextCodec::decrypt(ciphertext, QStringLiteral("id-1"), fixtureKey());
        // The id comes from the argument even in the row whose payload has an id of its own.
        QCOMPARE(entry.id, QStringLiteral("id-1"));
        QCOMPARE(rawValue(entry.algorithm), expectedAlgorithm);
        // The minimal payload has none of the members checked from here to the logo, so these are
        // the reader's defaults: 6 digits, 30 seconds, shown on the watch, not pinned, no colour
        // or logo.
        QCOMPARE(entry.digits, 6);
        QCOMPARE(entry.period, 30);
        QVERIFY(entry.visibleOnWatch);
        QVERIFY(!entry.isPinned);
        QVERIFY(!entry.brandColorHex && !entry.logoIdentifier);
        QCOMPARE(entry.issuer, QString());
        QCOMPARE(entry.updatedAt.secondsSinceReferenceDate, 0.5);
    }

    void decryptRefuses_data()
    {
        QTest::addColumn<QString>("ciphertext");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("expectedCryptoError"); // -1: invalidPayload
        const QString good = VaultCiphertextCodec::encrypt(sampleEntry(), fixtureKey());
        QByteArray altered = *KivoCrypto::decodeBase64(good);
        // Bytes 0 to 11 are the nonce, so index 20 lies in the encrypted JSON. One flipped bit
        // there has to fail the tag check.
        altered[20] = char(altered[20] ^ 1);
        QTest::newRow("line break") << good.left(40) + u'\n' + good.mid(40) << fixtureKey() << -1;
        QTest::newRow("trailing space") << good + u' ' << fixtureKey() << -1;
        // 40 bytes encode to 56 characters ending in ==, and dropping one leaves incomplete
        // padding. The length is enough for a box, so the strict Base64 reading is what refuses
        // it.
        QTest::newRow("padding dropped")
            << KivoCrypto::encodeBase64(QByteArray(40, 'c')).chopped(1) << fixtureKey() << -1;
        // One byte less than the 28 of nonce and tag. The Base64 is valid, so the refusal comes
        // from the crypto layer and not as invalidPayload.
        QTest::newRow("27 bytes") << KivoCrypto::encodeBase64(QByteArray(27, 'c')) << fixtureKey()
                                  << int(KivoCrypto::CryptoError::Code::incorrectParameterSize);
        QTest::newRow("other key") << good << VaultCiphertextCodec::generateVaultKey()
                                   << int(KivoCrypto::CryptoError::Code::authenticationFailure);
        QTest::newRow("altered ciphertext") << KivoCrypto::encodeBase64(altered) << fixtureKey()
                                            << int(KivoCrypto::CryptoError::Code::authenticationFailure);
        // AES accepts 16-byte keys as AES-128, but a vault key has to be 32 bytes.
        QTest::newRow("key of 16 bytes")
            << good << QByteArray(16, 'k') << int(KivoCrypto::CryptoError::Code::incorrectKeySize);
    }

    void decryptRefuses()
    {
        QFETCH(QString, ciphertext);
        QFETCH(QByteArray, key);
        QFETCH(int, expectedCryptoError);
        try {
            VaultCiphertextCodec::decrypt(ciphertext, QStringLiteral("id"), key);
            QFAIL("decrypted");
        } catch (const VaultCiphertextError &error) {
            // Fails the row if the codec's own error arrives where a crypto error was expected;
            // the other handler does the reverse, as no crypto code in the table is -1.
            QCOMPARE(expectedCryptoError, -1);
            QCOMPARE(error.code(), VaultCiphertextError::Code::invalidPayload);
            QCOMPARE(error.description(), QStringLiteral("The provider payload is invalid."));
        } catch (const KivoCrypto::CryptoError &error) {
            QCOMPARE(int(error.code()), expectedCryptoError);
        }
    }

    // JSON has no form for these numbers and Qt's writer would put null in their place, losing the
    // date, so encrypt() has to stop with encryptionFailed.
    void encryptRefusesDatesThatCannotBeWritten_data()
    {
        QTest::addColumn<double>("date");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }

    void encryptRefusesDatesThatCannotBeWritten()
    {
        QFETCH(double, date);
        Provider entry = sampleEntry();
        entry.updatedAt = EntryDate(date);
        try {
            VaultCiphertextCodec::encrypt(entry, fixtureKey());
            QFAIL("encrypted");
        } catch (const VaultCiphertextError &error) {
            QCOMPARE(error.code(), VaultCiphertextError::Code::encryptionFailed);
        }
    }

    void encryptRefusesAKeyOfAnotherLength()
    {
        // The key error reaches the caller as a CryptoError, unlike a bad date, which is reported
        // as a VaultCiphertextError.
        QVERIFY_THROWS_EXCEPTION(
            KivoCrypto::CryptoError, VaultCiphertextCodec::encrypt(sampleEntry(), QByteArray(31, 'k')));
    }
};

QTEST_APPLESS_MAIN(TestVaultCiphertextCodec)
#include "tst_vaultciphertextcodec.moc"
