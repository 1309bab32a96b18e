// Pairing cryptography: the vault key sealed to another device's key, the envelope
// text both devices exchange, fingerprints and the codes keyed by the pairing secret.
#include "core/CryptoLabels.h"
#include "core/DevicePairingCrypto.h"
#include "core/KivoCrypto.h"
#include <QTest>

using Code = DevicePairingError::Code;
// Lets the enum be a column type in the data tables and be read back with QFETCH.
Q_DECLARE_METATYPE(Code)

namespace {

// Made with an independent implementation (Python's cryptography) and written the
// way a phone's JSON coder writes it: escaped slashes, members in another order,
// and a version and algorithm this computer does not write.
const QString fixturePrivateKey = QStringLiteral("YLZ0e1rj0+xPmOBK29DzW6/AQNrmOPhe2CUUDziFJH7=");
// The public half of fixturePrivateKey: what envelopeSealing seals to this key is opened with that
// one.
const QString fixturePublicKey = QStringLiteral("34x/z7hcqfAqYq0uy5n36lo1QYPs1MJ0SeoeeRlRNFI=");
// Belongs to fixturePublicKey and has to be replaced together with it.
const QString fixtureFingerprint = QStringLiteral("uz1bL0pdDEttJvP0N/cUIFkD86LuPVvYwTkP+OTWMXw=");
// Keys both proofs below, so a change here invalidates them.
const QString fixtureSecret = QStringLiteral("ZGKkS1nbmssjvI9qbAKac6S3ler8sHq2jR3+e7GAnrM=");
const QString fixtureSender = QStringLiteral("koRjCbChqLke67USfWrSQWgbOX+rUvGqqQzQ03VWU2o=");
const QString fixtureCiphertext
    = QStringLiteral("xD3l4BEQWT9/eLDiUu2JujnncSLg4+kcF6QfL4Fqvax5fG4fucYMVAC2IPcmqtTIGGClscOVRx8Z7DEw");
// Holds the same ciphertext as fixtureCiphertext, with the slash escaped as JSON permits. The
// exact text matters: fixtureEnvelopeProof is computed over these characters, so reordering or
// reformatting the members would break it.
const QString fixtureEnvelope = QString::fromUtf8(
    R"({"ciphertext":"xD3l4BEQWT9\/eLDiUu2JujnncSLg4+kcF6QfL4Fqvax5fG4fucYMVAC2IPcmqtTIGGClscOVRx8Z7DEw",)"
    R"("version":2,"senderPublicKey":"koRjCbChqLke67USfWrSQWgbOX+rUvGqqQzQ03VWU2o=","algorithm":"X25519+ChaCha20"})");
const QString fixtureEnvelopeProof = QStringLiteral("KPSsq/N6VWzHCo4OMDl4bbJdjkpuYe712v69da58OgI=");
const QString fixturePublicKeyProof = QStringLiteral("xTN+onkSxLyRS557YGX80qV0wDaMqbwX+4XnEvw68J0=");

// Bytes 0 to 31, the key that fixtureEnvelope contains. Changing it would call for a newly sealed
// fixture.
QByteArray fixtureVaultKey()
{
    QByteArray key;
    for (int i = 0; i < 32; ++i)
        key.append(char(i));
    return key;
}

// Adds the quotation marks without escaping anything, which is enough for base64 and for the fixed
// words used here.
QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The arguments are raw JSON values, not texts, so a caller can give a member the wrong type, and
// a null QString leaves the member out. For example, version "1", sender "7" and null for the rest
// gives {"version":1,"senderPublicKey":7}. Texts have to pass through quoted first.
QString envelopeWith(
    const QString &version, const QString &algorithm, const QString &sender, const QString &ciphertext)
{
    QStringList members;
    if (!version.isNull())
        members << QStringLiteral("\"version\":") + version;
    if (!algorithm.isNull())
        members << QStringLiteral("\"algorithm\":") + algorithm;
    if (!sender.isNull())
        members << QStringLiteral("\"senderPublicKey\":") + sender;
    if (!ciphertext.isNull())
        members << QStringLiteral("\"ciphertext\":") + ciphertext;
    return u'{' + members.join(u',') + u'}';
}

// The ciphertext must already be a JSON value; the remaining members are well formed, so a failure
// can be put down to the ciphertext.
QString validEnvelopeWithCiphertext(const QString &ciphertext)
{
    return envelopeWith(QStringLiteral("1"), quoted(QStringLiteral("Curve25519+ChaChaPoly")),
        quoted(fixtureSender), ciphertext);
}

// A well-sealed envelope of any bytes to the fixture key, built from the primitives.
QString envelopeSealing(const QByteArray &content)
{
    // Goes round sealVaultKey because that refuses keys that are not 32 bytes long, while the
    // tests need an authentic envelope with such content.
    const KivoCrypto::X25519KeyPair ephemeral = KivoCrypto::x25519GenerateKeyPair();
    const QByteArray shared
        = KivoCrypto::x25519SharedSecret(ephemeral.privateKey, *KivoCrypto::decodeBase64(fixturePublicKey));
    // The label goes in as the salt and the info stays empty. This has to match the derivation in
    // openVaultKey, or the envelopes made here would fail to decrypt and openIgnoresOtherMembers
    // would fail.
    const QByteArray key = KivoCrypto::hkdfSha256(shared, CryptoLabels::devicePairing, {}, 32);
    return envelopeWith(QStringLiteral("1"), quoted(QStringLiteral("Curve25519+ChaChaPoly")),
        quoted(KivoCrypto::encodeBase64(ephemeral.publicKey)),
        quoted(KivoCrypto::encodeBase64(KivoCrypto::chaChaPolySeal(key, content))));
}

// Changes one bit of the decoded bytes and encodes them again, so the result is still proper
// base64 of the same length and only its content is wrong. In a sealed box the last byte belongs
// to the tag. The input must decode and must not be empty.
QString flippedLastByte(const QString &base64)
{
    QByteArray bytes = *KivoCrypto::decodeBase64(base64);
    bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
    return KivoCrypto::encodeBase64(bytes);
}

// Catches DevicePairingError only; any other exception leaves the helper and fails the test. QFAIL
// and QCOMPARE return from this helper, not from the calling slot, so the caller goes on after a
// failure.
template<typename Operation>
void expectFailure(Operation operation, Code expected)
{
    try {
        operation();
        QFAIL("no error");
    } catch (const DevicePairingError &error) {
        QCOMPARE(error.code(), expected);
    }
}

} // namespace

// Covers the path from key pair to sealed envelope to opened key, and beside it the proofs and
// fingerprints by which devices check what they received. Tests of refusal compare the exact error
// code, since the codes tell a malformed envelope, a bad key and a failed decryption apart.
class TestDevicePairingCrypto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generateKeyPair()
    {
        const DevicePairingKeyPair pair = DevicePairingCrypto::generateKeyPair();
        // 32 bytes take 11 groups of four base64 characters, padding included, so 44.
        QCOMPARE(pair.privateKeyBase64.size(), 44);
        QCOMPARE(pair.publicKeyBase64.size(), 44);
        // Recomputing the public key from the private one shows that the two belong together,
        // which the lengths alone would not.
        const auto derived = KivoCrypto::x25519PublicKey(*KivoCrypto::decodeBase64(pair.privateKeyBase64));
        QCOMPARE(KivoCrypto::encodeBase64(*derived), pair.publicKeyBase64);
        QVERIFY(DevicePairingCrypto::generateKeyPair() != pair);
    }

    void sealAndOpen()
    {
        const DevicePairingKeyPair recipient = DevicePairingCrypto::generateKeyPair();
        const QByteArray vaultKey = KivoCrypto::randomBytes(32);
        const QString first = DevicePairingCrypto::sealVaultKey(vaultKey, recipient.publicKeyBase64);
        const QString second = DevicePairingCrypto::sealVaultKey(vaultKey, recipient.publicKeyBase64);

        const VaultKeyTransferEnvelope envelope = DevicePairingCrypto::parseEnvelope(first);
        QCOMPARE(envelope.version, 1);
        QCOMPARE(envelope.algorithm, QStringLiteral("Curve25519+ChaChaPoly"));
        QCOMPARE(envelope.senderPublicKey.size(), 44);
        // The box is 12 bytes of nonce, 32 of key and 16 of tag, 60 in all, which is 80 characters
        // in base64.
        QCOMPARE(envelope.ciphertext.size(), 80);
        QVERIFY(!first.contains(u'\n'));
        const VaultKeyTransferEnvelope other = DevicePairingCrypto::parseEnvelope(second);
        // Sealing makes a new sender key pair per call, so the same vault key for the same
        // recipient gives two unrelated envelopes, both of which must open.
        QVERIFY(other.senderPublicKey != envelope.senderPublicKey);
        QVERIFY(other.ciphertext != envelope.ciphertext);

        QCOMPARE(DevicePairingCrypto::openVaultKey(first, recipient.privateKeyBase64), vaultKey);
        QCOMPARE(DevicePairingCrypto::openVaultKey(second, recipient.privateKeyBase64), vaultKey);
        const QString stranger = DevicePairingCrypto::generateKeyPair().privateKeyBase64;
        // Another private key leads to another shared secret, so the tag does not match; the
        // envelope itself is well formed and must not be reported as invalid.
        expectFailure([&] { DevicePairingCrypto::openVaultKey(first, stranger); }, Code::decryptionFailed);
    }

    void interoperatesWithAnotherImplementation()
    {
        QVERIFY(DevicePairingCrypto::verifyMessage(fixtureEnvelope, fixtureEnvelopeProof, fixtureSecret));
        QCOMPARE(
            DevicePairingCrypto::authenticateMessage(fixtureEnvelope, fixtureSecret), fixtureEnvelopeProof);
        // Succeeds although the fixture names version 2 and another algorithm: opening requires
        // these members but does not compare their values with the ones written here.
        QCOMPARE(DevicePairingCrypto::openVaultKey(fixtureEnvelope, fixturePrivateKey), fixtureVaultKey());
        QCOMPARE(DevicePairingCrypto::fingerprint(fixturePublicKey), fixtureFingerprint);
        QVERIFY(DevicePairingCrypto::fingerprintMatches(fixturePublicKey, fixtureFingerprint));
        QCOMPARE(DevicePairingCrypto::authenticatePublicKey(fixturePublicKey, fixtureSecret),
            fixturePublicKeyProof);
        QVERIFY(DevicePairingCrypto::verifyPublicKey(fixturePublicKey, fixturePublicKeyProof, fixtureSecret));
    }

    void proofCoversTheTextAsSent()
    {
        // The same envelope written again (our member order, unescaped slashes) is other bytes.
        const QString rewritten
            = DevicePairingCrypto::encodeEnvelope(DevicePairingCrypto::parseEnvelope(fixtureEnvelope));
        QVERIFY(rewritten != fixtureEnvelope);
        QVERIFY(!DevicePairingCrypto::verifyMessage(rewritten, fixtureEnvelopeProof, fixtureSecret));
        // The rewritten text still opens because decryption depends on the parsed members, while
        // the proof depends on the characters.
        QCOMPARE(DevicePairingCrypto::openVaultKey(rewritten, fixturePrivateKey), fixtureVaultKey());
    }

    // Most rows spoil one thing and keep the rest usable, so the expected code shows which check
    // answered. Structure and base64 of the envelope give invalidEnvelope, the keys have codes of
    // their own, and a box that fails authentication gives decryptionFailed.
    void openRefuses_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<Code>("expected");
        const QString version = QStringLiteral("1");
        const QString algorithm = quoted(QStringLiteral("Curve25519+ChaChaPoly"));
        const QString sender = quoted(fixtureSender);
        const QString box = quoted(fixtureCiphertext);
        const QString key = fixturePrivateKey;
        const Code invalid = Code::invalidEnvelope;
        QTest::newRow("not JSON") << QStringLiteral("envelope") << key << invalid;
        QTest::newRow("empty text") << QString() << key << invalid;
        // The object inside is complete; only the array around it is wrong.
        QTest::newRow("array") << u'[' + validEnvelopeWithCiphertext(box) + u']' << key << invalid;
        QTest::newRow("no ciphertext") << envelopeWith(version, algorithm, sender, {}) << key << invalid;
        QTest::newRow("no version") << envelopeWith({}, algorithm, sender, box) << key << invalid;
        QTest::newRow("version as text")
            << envelopeWith(quoted(version), algorithm, sender, box) << key << invalid;
        QTest::newRow("fractional version")
            << envelopeWith(QStringLiteral("1.5"), algorithm, sender, box) << key << invalid;
        QTest::newRow("null algorithm")
            << envelopeWith(version, QStringLiteral("null"), sender, box) << key << invalid;
        QTest::newRow("sender key as number")
            << envelopeWith(version, algorithm, QStringLiteral("7"), box) << key << invalid;
        // 79 characters is not a multiple of four, so the text is no longer padded base64.
        QTest::newRow("ciphertext not base64")
            << validEnvelopeWithCiphertext(quoted(fixtureCiphertext.left(79))) << key << invalid;
        QTest::newRow("private key not base64")
            << fixtureEnvelope << key.chopped(1) << Code::invalidPrivateKey;
        // 31 bytes encode to 44 characters just as 32 do, so only a check of the decoded size can
        // catch this.
        QTest::newRow("private key of 31 bytes")
            << fixtureEnvelope << KivoCrypto::encodeBase64(QByteArray(31, 'k')) << Code::invalidPrivateKey;
        QTest::newRow("sender key of 31 bytes")
            << envelopeWith(version, algorithm, quoted(KivoCrypto::encodeBase64(QByteArray(31, 's'))), box)
            << key << Code::invalidPublicKey;
        // An all-zero public key makes the shared secret all zeros. The key has the right length,
        // so the refusal comes from the key agreement and is reported as encryptionFailed, even
        // though this is opening.
        QTest::newRow("low-order sender key")
            << envelopeWith(version, algorithm, quoted(KivoCrypto::encodeBase64(QByteArray(32, '\0'))), box)
            << key << Code::encryptionFailed;
        // One byte less than the 12 + 16 = 28 that nonce and tag need. It is good base64, so it
        // counts as a failed decryption and not as an invalid envelope.
        QTest::newRow("box of 27 bytes")
            << validEnvelopeWithCiphertext(quoted(KivoCrypto::encodeBase64(QByteArray(27, 'b')))) << key
            << Code::decryptionFailed;
        QTest::newRow("altered tag") << validEnvelopeWithCiphertext(
            quoted(flippedLastByte(fixtureCiphertext)))
                                     << key << Code::decryptionFailed;
        // Authentic, but no usable vault key: never reported as a failed decryption.
        QTest::newRow("sealed key of 16 bytes") << envelopeSealing(QByteArray(16, 'v')) << key << invalid;
    }

    void openRefuses()
    {
        QFETCH(QString, envelope);
        QFETCH(QString, privateKey);
        QFETCH(Code, expected);
        expectFailure([&] { DevicePairingCrypto::openVaultKey(envelope, privateKey); }, expected);
    }

    void openIgnoresOtherMembers()
    {
        QString envelope = envelopeSealing(fixtureVaultKey());
        // Position 1 is just after the opening brace, and the trailing comma joins the new member
        // to the ones that follow, so the text stays valid JSON.
        envelope.insert(1, QStringLiteral("\"note\":[1,2],"));
        QCOMPARE(DevicePairingCrypto::openVaultKey(envelope, fixturePrivateKey), fixtureVaultKey());
    }

    void sealRefuses_data()
    {
        QTest::addColumn<QByteArray>("vaultKey");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<Code>("expected");
        const QByteArray key = fixtureVaultKey();
        // 31, 32 and 33 bytes all encode to 44 characters, so these two rows pin the check to the
        // decoded size from both sides.
        QTest::newRow("recipient of 31 bytes")
            << key << KivoCrypto::encodeBase64(QByteArray(31, 'r')) << Code::invalidPublicKey;
        QTest::newRow("recipient of 33 bytes")
            << key << KivoCrypto::encodeBase64(QByteArray(33, 'r')) << Code::invalidPublicKey;
        QTest::newRow("recipient not base64") << key << fixturePublicKey.chopped(1) << Code::invalidPublicKey;
        QTest::newRow("low-order recipient")
            << key << KivoCrypto::encodeBase64(QByteArray(32, '\0')) << Code::encryptionFailed;
        // A vault key of the wrong size has no code of its own and is reported as
        // encryptionFailed; the recipient key is good here.
        QTest::newRow("vault key of 16 bytes")
            << QByteArray(16, 'k') << fixturePublicKey << Code::encryptionFailed;
    }

    void sealRefuses()
    {
        QFETCH(QByteArray, vaultKey);
        QFETCH(QString, recipient);
        QFETCH(Code, expected);
        expectFailure([&] { DevicePairingCrypto::sealVaultKey(vaultKey, recipient); }, expected);
    }

    // Computing a fingerprint throws on a bad key, but matching answers false for a bad key or a
    // bad fingerprint, so it can be used directly as a condition.
    void fingerprints()
    {
        expectFailure([] { DevicePairingCrypto::fingerprint(KivoCrypto::encodeBase64(QByteArray(31, 'k'))); },
            Code::invalidPublicKey);
        const QString other = DevicePairingCrypto::generateKeyPair().publicKeyBase64;
        QCOMPARE(DevicePairingCrypto::fingerprint(other).size(), 44);
        QVERIFY(!DevicePairingCrypto::fingerprintMatches(
            fixturePublicKey, DevicePairingCrypto::fingerprint(other)));
        QVERIFY(!DevicePairingCrypto::fingerprintMatches(fixturePublicKey, fixtureFingerprint.chopped(1)));
        // 40 characters still decode, to 30 bytes, so this tests a fingerprint that is too short;
        // the 43 characters above do not decode at all.
        QVERIFY(!DevicePairingCrypto::fingerprintMatches(fixturePublicKey, fixtureFingerprint.left(40)));
        QVERIFY(!DevicePairingCrypto::fingerprintMatches(fixturePublicKey.chopped(1), fixtureFingerprint));
    }

    void pairingSecret()
    {
        const QString secret = DevicePairingCrypto::generatePairingSecret();
        QCOMPARE(secret.size(), 44);
        QCOMPARE(KivoCrypto::decodeBase64(secret)->size(), 32);
        QVERIFY(secret != DevicePairingCrypto::generatePairingSecret());
        // A generated secret must be accepted as it is, without further encoding or padding.
        QCOMPARE(DevicePairingCrypto::authenticateMessage(QStringLiteral("text"), secret).size(), 44);
    }

    // Sets the lower limit for making a code: 15 secret bytes are refused and 16 are enough. A
    // secret that is too short or does not decode is reported as invalidPrivateKey.
    void authenticationNeedsSixteenBytes()
    {
        const QString fifteen = KivoCrypto::encodeBase64(QByteArray(15, 's'));
        const QString sixteen = KivoCrypto::encodeBase64(QByteArray(16, 's'));
        expectFailure([&] { DevicePairingCrypto::authenticateMessage(QStringLiteral("m"), fifteen); },
            Code::invalidPrivateKey);
        expectFailure([&] { DevicePairingCrypto::authenticatePublicKey(fixturePublicKey, fifteen); },
            Code::invalidPrivateKey);
        expectFailure(
            [&] { DevicePairingCrypto::authenticateMessage(QStringLiteral("m"), fixtureSecret.chopped(1)); },
            Code::invalidPrivateKey);
        // The secret is long enough, so the error must come from the key, whose 40 characters
        // decode to 30 bytes.
        expectFailure([&] { DevicePairingCrypto::authenticatePublicKey(fixturePublicKey.left(40), sixteen); },
            Code::invalidPublicKey);
        QCOMPARE(DevicePairingCrypto::authenticateMessage(QStringLiteral("m"), sixteen).size(), 44);
        // Verification uses any secret that decodes.
        const QString code = KivoCrypto::encodeBase64(
            KivoCrypto::hmac(KivoCrypto::HashFunction::sha256, QByteArray(15, 's'), "m"));
        // The code was built by hand above, which also fixes its form: base64 of the HMAC-SHA256
        // over the text, keyed with the decoded bytes of the secret and not with its base64
        // characters.
        QVERIFY(DevicePairingCrypto::verifyMessage(QStringLiteral("m"), code, fifteen));
    }

    // Bad codes and bad secrets alike must end in a plain false; an exception would fail the row.
    void verificationRejects_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("secret");
        const QByteArray proof = *KivoCrypto::decodeBase64(fixtureEnvelopeProof);
        QTest::newRow("other bytes") << fixtureEnvelope << flippedLastByte(fixtureEnvelopeProof)
                                     << fixtureSecret;
        // These 16 bytes are a correct beginning of the code, which must not be enough.
        QTest::newRow("truncated code")
            << fixtureEnvelope << KivoCrypto::encodeBase64(proof.left(16)) << fixtureSecret;
        QTest::newRow("code not base64")
            << fixtureEnvelope << fixtureEnvelopeProof.chopped(1) << fixtureSecret;
        QTest::newRow("empty code") << fixtureEnvelope << QString() << fixtureSecret;
        QTest::newRow("secret not base64")
            << fixtureEnvelope << fixtureEnvelopeProof << fixtureSecret.chopped(1);
        QTest::newRow("other secret")
            << fixtureEnvelope << fixtureEnvelopeProof << DevicePairingCrypto::generatePairingSecret();
        // The added space leaves the JSON meaning unchanged, but the proof covers the characters
        // themselves.
        QTest::newRow("text with a trailing space")
            << fixtureEnvelope + u' ' << fixtureEnvelopeProof << fixtureSecret;
    }

    void verificationRejects()
    {
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, secret);
        QVERIFY(!DevicePairingCrypto::verifyMessage(message, code, secret));
    }

    void publicKeyVerificationRejects()
    {
        // A genuine proof made with the same secret, but for the envelope: it must not vouch for
        // the public key.
        QVERIFY(!DevicePairingCrypto::verifyPublicKey(fixturePublicKey, fixtureEnvelopeProof, fixtureSecret));
        QVERIFY(!DevicePairingCrypto::verifyPublicKey(
            fixturePublicKey.left(40), fixturePublicKeyProof, fixtureSecret));
        QVERIFY(!DevicePairingCrypto::verifyPublicKey(
            fixturePublicKey, fixturePublicKeyProof, fixtureSecret.chopped(1)));
    }

    // Pins the exact wording, so changing a sentence means changing it here too. The second check
    // reads the text through what(), whose bytes must be UTF-8.
    void errorsCarryTheirSentences()
    {
        QCOMPARE(DevicePairingError(Code::decryptionFailed).description(),
            QStringLiteral("The vault key could not be recovered from the pairing envelope."));
        QCOMPARE(QString::fromUtf8(DevicePairingError(Code::invalidPublicKey).what()),
            QStringLiteral("The recipient pairing key is invalid."));
    }
};

QTEST_APPLESS_MAIN(TestDevicePairingCrypto)
#include "tst_devicepairingcrypto.moc"
