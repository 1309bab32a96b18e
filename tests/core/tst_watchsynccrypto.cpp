// The phone-to-watch snapshot: its JSON, the sealed payload layout, the entries
// chosen for the watch and the refusals in the order a watch meets them.
#include "core/CryptoLabels.h"
#include "core/DataCompression.h"
#include "core/JSONCoding.h"
#include "core/KivoCrypto.h"
#include "core/WatchSyncCrypto.h"
#include <QTest>
#include <limits>

using Code = WatchSyncError::Code;
// Makes the error code usable as a column type in the tables below, where a row names the expected
// code directly.
Q_DECLARE_METATYPE(Code)

namespace {

// Sealed by an independent implementation (Python's zlib and cryptography) for the
// fixture watch key, from JSON with escaped slashes as a phone writes it.
const QString fixturePrivateKey = QStringLiteral("QEDHA3LLDcuJRAcWAT7MH0UTBtPNAYFDTVryO0awGl0=");
// Belongs to fixturePrivateKey, as publicKeyOfAPrivateKey() checks, and fixturePayload is sealed
// for it. The three constants can only be replaced together.
const QString fixturePublicKey = QStringLiteral("eaYx7t4b+cmPEgMs3q3Q56B5OY/HhriMyEbsia+FpRo=");
const QString fixturePayload
    = QStringLiteral("AWDqDPmIOGoh6A1LxaQrsxeGNI/TKjhUKcZ6TKcojFoLcHe2oYXPOsqe1e1eRSY7UbHgxZqIxmpSy7v/"
                     "zcejYFrFPvqt2IXOgnddbLfvfq6K"
                     "GqkMBVWu6/MMe6fAto0yava1jF8+MZfL+gbui/Owgf0Y5YG++Ac9Y2i0cQ/"
                     "SMcedTTY5NrRpSo1Y7JYDJStAkLQ7wl0CJgnOCb6atyOwskm5"
                     "yY0QyCO0Mteb7sBY9bgzCylnW1sr0iG9D6sPMy5vZpslF3i+"
                     "G4lKcL95D52P3E091WNGi3HJNTE5sZiS1AJQUO30ylqqy+Rp+9zLG3NVYVTq"
                     "3pIFW9dh/69Dp1gtucYMzfSMpwWE1ho5Zhhv2NOLhyQ31svKxaL1");

// Builds an entry whose name follows from its id. Fields not set here keep Provider's defaults,
// and the expected JSON in snapshotJsonHasSortedKeysAndUnixDates() spells those defaults out.
Provider entry(const QString &id, bool onWatch)
{
    Provider provider;
    provider.id = id;
    provider.name = QStringLiteral("name ") + id;
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    provider.visibleOnWatch = onWatch;
    provider.updatedAt = EntryDate::fromKivoDate(1735689600.123456);
    return provider;
}

// The two entries differ in colour and algorithm, so a round trip covers an optional text both
// present and absent. The version stays at its default of 1.
WatchVaultSnapshot sampleSnapshot()
{
    WatchVaultSnapshot snapshot;
    Provider custom = entry(QStringLiteral("b"), true);
    custom.brandColorHex = QStringLiteral("#112233");
    custom.algorithm = TOTPAlgorithm::sha256;
    snapshot.entries = { entry(QStringLiteral("a"), true), custom };
    snapshot.serverClockOffset = -12.375;
    snapshot.createdAt = 1735689601.000123;
    return snapshot;
}

// Serves keys as well as payloads. It dereferences the result unchecked, so it is meant for
// fixtures known to be valid Base64.
QByteArray payloadOf(const QString &base64)
{
    return *KivoCrypto::decodeBase64(base64);
}

// A payload sealed the right way around any bytes, with any associated data.
QByteArray sealedWith(const QByteArray &content, const QByteArray &aad)
{
    // A new key pair for each payload. Its public half travels in the payload, and the watch
    // combines it with its own private key to reach the same shared secret.
    const KivoCrypto::X25519KeyPair ephemeral = KivoCrypto::x25519GenerateKeyPair();
    const QByteArray watch = payloadOf(fixturePublicKey);
    // The derivation takes the label and both public keys, ephemeral first. Changing the order or
    // the label gives another key, and the watch could not open the box.
    const QByteArray key = KivoCrypto::hkdfSha256(KivoCrypto::x25519SharedSecret(ephemeral.privateKey, watch),
        CryptoLabels::watchSync, ephemeral.publicKey + watch, 32);
    // Byte 0 is the format, bytes 1 to 32 the ephemeral public key, and the box follows from byte
    // 33. The tests below cut payloads at these offsets.
    return '\x01' + ephemeral.publicKey + KivoCrypto::chaChaPolySeal(key, content, aad);
}

// Checks that the operation throws a WatchSyncError with the given code; an exception of another
// type passes through and fails the test. QFAIL and QCOMPARE return from this helper alone, so the
// calling slot goes on after a failure.
template<typename Operation>
void expectFailure(Operation operation, Code expected)
{
    try {
        operation();
        QFAIL("no error");
    } catch (const WatchSyncError &error) {
        QCOMPARE(error.code(), expected);
    }
}

} // namespace

// Opening a snapshot goes through length, format byte, private key, decryption, inflation, JSON
// and snapshot version. The tables break one stage at a time and keep the earlier ones intact, so
// the expected code shows which stage refused. Their rows therefore depend on the order of these
// checks.
class TestWatchSyncCrypto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sealAndOpenSnapshot()
    {
        const WatchVaultSnapshot snapshot = sampleSnapshot();
        const QByteArray payload = WatchSyncCrypto::sealSnapshot(snapshot, fixturePublicKey);
        QCOMPARE(quint8(payload.at(0)), quint8(1));
        const QByteArray compressed = WatchSyncCrypto::open(payload, fixturePrivateKey);
        // Format byte, ephemeral key, nonce and tag add 61 bytes to the compressed JSON. open()
        // returns that JSON still compressed, which is why it is inflated separately in the next
        // check.
        QCOMPARE(payload.size(), 1 + 32 + 12 + compressed.size() + 16);
        QCOMPARE(DataCompression::inflateRaw(compressed, 1 << 20), WatchSyncCrypto::encodeSnapshot(snapshot));
        QCOMPARE(WatchSyncCrypto::openSnapshot(payload, fixturePrivateKey), snapshot);
        // Bytes 1 to 32 are the ephemeral public key, and sealing the same snapshot again must use
        // another one.
        QVERIFY(WatchSyncCrypto::sealSnapshot(snapshot, fixturePublicKey).mid(1, 32) != payload.mid(1, 32));
    }

    void opensAPhonesPayload()
    {
        const WatchVaultSnapshot snapshot
            = WatchSyncCrypto::openSnapshot(payloadOf(fixturePayload), fixturePrivateKey);
        QCOMPARE(snapshot.version, 1);
        QCOMPARE(snapshot.serverClockOffset, -2.5);
        QCOMPARE(snapshot.createdAt, 1735689600.5);
        QCOMPARE(snapshot.entries.size(), 1);
        QCOMPARE(snapshot.entries[0].id, QStringLiteral("A1"));
        QCOMPARE(snapshot.entries[0].issuer, QStringLiteral("Acme"));
        QCOMPARE(snapshot.entries[0].logoIdentifier, std::optional(QStringLiteral("a/b")));
        // Snapshot dates count from 1970, while a vault payload counts from 2001. Mixing the two
        // would shift this value by 978307200 seconds.
        QCOMPARE(snapshot.entries[0].updatedAt.toKivoDate(), 1735689000.75);
        QVERIFY(!snapshot.entries[0].visibleOnMac && snapshot.entries[0].visibleOnWatch);
    }

    void snapshotJsonHasSortedKeysAndUnixDates()
    {
        WatchVaultSnapshot snapshot;
        Provider single = entry(QStringLiteral("x"), true);
        // Quarters are exact in binary, so the number has a short and certain decimal form in the
        // JSON compared below.
        single.updatedAt = EntryDate::fromKivoDate(1735689000.75);
        snapshot.entries = { single };
        snapshot.serverClockOffset = 0.5;
        snapshot.createdAt = 1735689600.25;
        // Compares byte for byte: keys in alphabetical order at both levels, no spaces, and no
        // member for the absent colour and logo. Unlike a vault payload, an entry here carries its
        // id, since nothing outside the snapshot supplies it.
        QCOMPARE(WatchSyncCrypto::encodeSnapshot(snapshot),
            QByteArray(
                R"({"createdAt":1735689600.25,"entries":[{"algorithm":"SHA1","digits":6,"id":"x",)"
                R"("isPinned":false,"issuer":"","name":"name x","period":30,"secret":"JBSWY3DPEHPK3PXP",)"
                R"("updatedAt":1735689000.75,"visibleOnMac":true,"visibleOnMobile":true,)"
                R"("visibleOnWatch":true}],"serverClockOffset":0.5,"version":1})"));
        QCOMPARE(WatchSyncCrypto::decodeSnapshot(WatchSyncCrypto::encodeSnapshot(snapshot)), snapshot);
    }

    // Choosing keeps the order and drops entries not meant for the watch: a, b and c become a and
    // c. The copies lose their Mac and mobile flags, whatever these were before, but keep the pin
    // and the secret.
    void watchEntries()
    {
        Provider pinned = entry(QStringLiteral("c"), true);
        pinned.isPinned = true;
        pinned.visibleOnMobile = false;
        const QList<Provider> chosen = WatchVaultSnapshot::watchEntries(
            { entry(QStringLiteral("a"), true), entry(QStringLiteral("b"), false), pinned });
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen[0].id, QStringLiteral("a"));
        QCOMPARE(chosen[1].id, QStringLiteral("c"));
        for (const Provider &provider : chosen)
            QVERIFY(!provider.visibleOnMac && !provider.visibleOnMobile && provider.visibleOnWatch);
        QVERIFY(chosen[1].isPinned);
        QCOMPARE(chosen[1].secret, pinned.secret);
    }

    void openRefuses_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<Code>("expected");
        const QString key = fixturePrivateKey;
        const QByteArray good = payloadOf(fixturePayload);
        const QByteArray ephemeral = good.mid(1, 32);
        // Format byte and key alone make 33 bytes, leaving nothing for a box. The length is
        // checked first, so format byte 2 in the next row also gives invalidPayload and not
        // unsupportedVersion.
        QTest::newRow("33 bytes, format byte 1") << '\x01' + ephemeral << key << Code::invalidPayload;
        QTest::newRow("33 bytes, format byte 2") << '\x02' + ephemeral << key << Code::invalidPayload;
        QTest::newRow("empty") << QByteArray() << key << Code::invalidPayload;
        // The format byte is read before any key.
        QTest::newRow("format byte 2, bad key")
            << '\x02' + ephemeral + 'x' << QStringLiteral("?") << Code::unsupportedVersion;
        // One byte more passes the length check, but a box needs at least 28 bytes for nonce and
        // tag, so this fails as a decryption.
        QTest::newRow("34 bytes: box too short") << '\x01' + ephemeral + 'x' << key << Code::decryptionFailed;
        // 32 bytes encode to 44 characters with one =. Without it the text is not strict Base64,
        // and that is reported as a bad key, not a bad payload.
        QTest::newRow("private key not base64") << good << key.chopped(1) << Code::invalidPrivateKey;
        QTest::newRow("private key of 31 bytes")
            << good << KivoCrypto::encodeBase64(QByteArray(31, 'k')) << Code::invalidPrivateKey;
        // The genuine box from byte 33 on is kept, so length and format are in order and the key
        // agreement is what fails.
        QTest::newRow("low-order ephemeral key")
            << '\x01' + QByteArray(32, '\0') + good.mid(33) << key << Code::decryptionFailed;
        QByteArray altered = good;
        // The last byte belongs to the 16-byte tag, so the encrypted content itself is untouched
        // here.
        altered[altered.size() - 1] = char(altered[altered.size() - 1] ^ 1);
        QTest::newRow("altered tag") << altered << key << Code::decryptionFailed;
        // X25519 takes any 32 bytes as a private key, so a wrong one is noticed only when the tag
        // does not match.
        QTest::newRow("other watch key")
            << good << KivoCrypto::encodeBase64(KivoCrypto::randomBytes(32)) << Code::decryptionFailed;
        // sealedWith() derives the right key here; the associated data alone differs, and that has
        // to be enough to fail.
        QTest::newRow("other label") << sealedWith("bytes", "kivo.other-label.v1") << key
                                     << Code::decryptionFailed;
    }

    void openRefuses()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, privateKey);
        QFETCH(Code, expected);
        expectFailure([&] { WatchSyncCrypto::openSnapshot(payload, privateKey); }, expected);
    }

    void openSnapshotRefusesContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Code>("expected");
        // This version sits inside the JSON and is separate from the format byte. It is read after
        // decryption and inflation, yet gives the same unsupportedVersion.
        WatchVaultSnapshot later = sampleSnapshot();
        later.version = 2;
        QTest::newRow("snapshot version 2")
            << DataCompression::deflateRaw(WatchSyncCrypto::encodeSnapshot(later))
            << Code::unsupportedVersion;
        // The low three bits of 0xff announce a last block of the reserved type 3, which an
        // inflater has to reject at once.
        QTest::newRow("not deflate") << QByteArray("\xff\xff plain bytes") << Code::invalidPayload;
        // qCompress() puts a four-byte length before the zlib stream. mid(4) removes it but leaves
        // the zlib header, which a raw deflate stream does not have.
        QTest::newRow("zlib-wrapped stream")
            << qCompress(WatchSyncCrypto::encodeSnapshot(sampleSnapshot())).mid(4) << Code::invalidPayload;
        // 17 MB of spaces deflate to a few kilobytes: inflating stops at the cap.
        QTest::newRow("inflates beyond the cap")
            << DataCompression::deflateRaw(QByteArray(qsizetype(17) * 1024 * 1024, ' '))
            << Code::invalidPayload;
    }

    void openSnapshotRefusesContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(Code, expected);
        // seal() takes the content as it is and does not compress it, so damaged streams reach the
        // inflater behind a correct box.
        const QByteArray payload = WatchSyncCrypto::seal(content, fixturePublicKey);
        expectFailure([&] { WatchSyncCrypto::openSnapshot(payload, fixturePrivateKey); }, expected);
    }

    // Decryption and inflation succeed for these rows. What fails is the reading of the JSON, and
    // that error has to arrive as a JSONDecodingError without being turned into a WatchSyncError.
    void openSnapshotPassesJsonErrorsOn_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("snapshot");
        QTest::newRow("no entries") << QByteArray(R"({"version":1,"serverClockOffset":0,"createdAt":0})");
        QTest::newRow("entry not an object")
            << QByteArray(R"({"version":1,"entries":[1],"serverClockOffset":0,"createdAt":0})");
        QTest::newRow("no createdAt") << QByteArray(R"({"version":1,"entries":[],"serverClockOffset":0})");
        QTest::newRow("version as text")
            << QByteArray(R"({"version":"1","entries":[],"serverClockOffset":0,"createdAt":0})");
    }

    void openSnapshotPassesJsonErrorsOn()
    {
        QFETCH(QByteArray, json);
        const QByteArray payload = WatchSyncCrypto::seal(DataCompression::deflateRaw(json), fixturePublicKey);
        QVERIFY_THROWS_EXCEPTION(
            JSONDecodingError, WatchSyncCrypto::openSnapshot(payload, fixturePrivateKey));
    }

    void sealRefuses_data()
    {
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<Code>("expected");
        QTest::newRow("31 bytes") << KivoCrypto::encodeBase64(QByteArray(31, 'p')) << Code::invalidPublicKey;
        QTest::newRow("33 bytes") << KivoCrypto::encodeBase64(QByteArray(33, 'p')) << Code::invalidPublicKey;
        QTest::newRow("not base64") << fixturePublicKey.chopped(1) << Code::invalidPublicKey;
        // The length and Base64 are right, so the key check passes and the key agreement fails.
        // That is reported as decryptionFailed even though the call was sealing.
        QTest::newRow("low-order key")
            << KivoCrypto::encodeBase64(QByteArray(32, '\0')) << Code::decryptionFailed;
    }

    void sealRefuses()
    {
        QFETCH(QString, publicKey);
        QFETCH(Code, expected);
        expectFailure([&] { WatchSyncCrypto::sealSnapshot(sampleSnapshot(), publicKey); }, expected);
    }

    void numbersJsonCannotHoldAreRefused()
    {
        WatchVaultSnapshot snapshot = sampleSnapshot();
        snapshot.serverClockOffset = std::numeric_limits<double>::quiet_NaN();
        expectFailure(
            [&] { WatchSyncCrypto::sealSnapshot(snapshot, fixturePublicKey); }, Code::invalidPayload);
        // Starts again from good values, so the infinite date is the one bad number left. It sits
        // inside an entry, where the check has to reach as well, and encodeSnapshot() has to
        // refuse it by itself, without sealing.
        snapshot = sampleSnapshot();
        snapshot.entries[1].updatedAt = EntryDate(std::numeric_limits<double>::infinity());
        expectFailure([&] { WatchSyncCrypto::encodeSnapshot(snapshot); }, Code::invalidPayload);
    }

    void publicKeyOfAPrivateKey()
    {
        QCOMPARE(WatchSyncCrypto::publicKey(fixturePrivateKey), fixturePublicKey);
        // "AAAA" is valid Base64 for three bytes, so it is the length that makes it an invalid
        // private key.
        expectFailure([] { WatchSyncCrypto::publicKey(QStringLiteral("AAAA")); }, Code::invalidPrivateKey);
    }

    void errorsCarryTheirSentences()
    {
        // Compares the whole sentence, so a change of wording in the error class has to be
        // repeated here.
        QCOMPARE(WatchSyncError(Code::unsupportedVersion).description(),
            QStringLiteral("Update Kivo on your iPhone and Apple Watch to the same version."));
    }
};

// Runs the slots without creating an application object, so a test added here cannot count on an
// event loop.
QTEST_APPLESS_MAIN(TestWatchSyncCrypto)
#include "tst_watchsynccrypto.moc"
