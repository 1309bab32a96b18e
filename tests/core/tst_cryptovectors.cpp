// Every primitive the vault cryptography stands on, run through the project's own
// wrappers against the public Wycheproof vectors.
#include "core/KivoCrypto.h"
#include "core/PasswordCrypto.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace KivoCrypto;

namespace {

// Stops the whole run when the file cannot be opened; returning an empty array instead would leave
// the calling data function without rows and the vectors untested. KIVO_VECTORS_DIR has to be a
// string literal, as it is joined to the path at compile time.
QJsonArray groupsOf(const QString &fileName)
{
    QFile file(QStringLiteral(KIVO_VECTORS_DIR "/wycheproof/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing test vectors: %s", qPrintable(file.fileName()));
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("testGroups")).toArray();
}

// An absent field gives an empty array, just as an empty string does, so a vector without the
// field is run with empty input.
QByteArray hex(const QJsonObject &test, const char *field)
{
    return QByteArray::fromHex(test.value(QLatin1String(field)).toString().toLatin1());
}

// The tcId keeps rows apart when several vectors of a file carry the same comment or none.
QString rowName(const QJsonObject &test)
{
    return QStringLiteral("tcId %1 %2")
        .arg(test.value(QStringLiteral("tcId")).toInt())
        .arg(test.value(QStringLiteral("comment")).toString());
}

QString resultOf(const QJsonObject &test)
{
    return test.value(QStringLiteral("result")).toString();
}

bool hasFlag(const QJsonObject &test, const char *flag)
{
    return test.value(QStringLiteral("flags")).toArray().contains(QLatin1String(flag));
}

// nonceBits 0 takes every nonce size of the file.
void addAeadRows(const QString &fileName, int keyBits, int nonceBits)
{
    // The order of the columns has to match the order of the values streamed into a row below, and
    // the names and types have to match the QFETCH lines in checkAead.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("ciphertextAndTag");
    QTest::addColumn<QString>("result");
    for (const auto &groupValue : groupsOf(fileName)) {
        const QJsonObject group = groupValue.toObject();
        // Skips whole groups by their sizes in bits. With keyBits 256 and nonceBits 96, a group of
        // 256-bit keys and 128-bit nonces is left out; with nonceBits 0 it is kept and reaches the
        // refusal branch of checkAead.
        if (group.value(QStringLiteral("keySize")).toInt() != keyBits
            || group.value(QStringLiteral("tagSize")).toInt() != 128
            || (nonceBits != 0 && group.value(QStringLiteral("ivSize")).toInt() != nonceBits))
            continue;
        for (const auto &testValue : group.value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = testValue.toObject();
            // Ciphertext and tag are separate fields in the vectors but one run of bytes in the
            // wrappers' sealed form, so they are joined here.
            QTest::newRow(qPrintable(rowName(test)))
                << hex(test, "key") << hex(test, "iv") << hex(test, "aad") << hex(test, "msg")
                << hex(test, "ct") + hex(test, "tag") << resultOf(test);
        }
    }
}

using SealWithNonce
    = QByteArray (*)(const QByteArray &, const QByteArray &, const QByteArray &, const QByteArray &);
using Open = QByteArray (*)(const QByteArray &, const QByteArray &, const QByteArray &);

// Takes the cipher as two function pointers so that AES-GCM and ChaCha20-Poly1305 go through the
// same checks. A valid vector must seal to the exact expected bytes, which can be compared only
// because the nonce is given, and must open to the message again. A vector with any other result
// must be refused on opening.
void checkAead(SealWithNonce seal, Open open)
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, ciphertextAndTag);
    QFETCH(QString, result);

    // Returns before the combined form is built: that form records no nonce length, so a nonce of
    // another size could not be told from the ciphertext after it. Only sealing is tested for
    // these rows.
    if (nonce.size() != aeadNonceSize) {
        // The combined form has room for 96-bit nonces only: any other is refused.
        QVERIFY(result != QLatin1String("valid"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, seal(key, nonce, message, aad));
        return;
    }
    // The layout is nonce, ciphertext, tag. A 5-byte message with a 12-byte nonce and a 16-byte
    // tag gives 12 + 5 + 16 = 33 bytes.
    const QByteArray combined = nonce + ciphertextAndTag;
    if (result == QLatin1String("valid")) {
        QCOMPARE(seal(key, nonce, message, aad), combined);
        QCOMPARE(open(key, combined, aad), message);
    } else {
        QVERIFY_THROWS_EXCEPTION(CryptoError, open(key, combined, aad));
    }
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in `_data` and runs it once per row,
// so the columns declared in the one are the contract for the QFETCH lines in the other. The slots
// share no state and can run in any order.
class TestCryptoVectors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aesGcm_data() { addAeadRows(QStringLiteral("aes_gcm_test.json"), 256, 96); }
    void aesGcm() { checkAead(&aesGcmSealWithNonce, &aesGcmOpen); }

    // Nonce size 0 lets the file's odd nonce sizes through, which makes this the test that
    // exercises the refusal of such nonces.
    void chaChaPoly_data() { addAeadRows(QStringLiteral("chacha20_poly1305_test.json"), 256, 0); }
    void chaChaPoly() { checkAead(&chaChaPolySealWithNonce, &chaChaPolyOpen); }

    void aeadRefusesOtherKeySizes()
    {
        // 16 bytes is a proper AES-128 key, yet the wrapper must turn it down: it works with
        // 32-byte keys only.
        QVERIFY_THROWS_EXCEPTION(CryptoError, aesGcmSeal(QByteArray(16, 'k'), "message"));
        QVERIFY_THROWS_EXCEPTION(CryptoError, chaChaPolySeal(QByteArray(33, 'k'), "message"));
        // A 40-byte box is longer than the 12 + 16 = 28 bytes that nonce and tag take, so its
        // length gives no reason for a refusal and the 31-byte key does.
        QVERIFY_THROWS_EXCEPTION(CryptoError, chaChaPolyOpen(QByteArray(31, 'k'), QByteArray(40, 'b')));
    }

    void x25519_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("shared");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("zeroSharedSecret");
        for (const auto &groupValue : groupsOf(QStringLiteral("x25519_test.json"))) {
            for (const auto &testValue : groupValue.toObject().value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = testValue.toObject();
                QTest::newRow(qPrintable(rowName(test)))
                    << hex(test, "private") << hex(test, "public") << hex(test, "shared") << resultOf(test)
                    << hasFlag(test, "ZeroSharedSecret");
            }
        }
    }

    void x25519()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, shared);
        QFETCH(QString, result);
        QFETCH(bool, zeroSharedSecret);

        // This case has to come first. A low-order public key makes the shared secret all zeros
        // whatever the private key, and the wrapper must throw then, even where the vector is not
        // marked invalid and lists the zero secret as its output.
        if (zeroSharedSecret || shared == QByteArray(32, '\0')) {
            QVERIFY_THROWS_EXCEPTION(CryptoError, x25519SharedSecret(privateKey, publicKey));
        } else if (result == QLatin1String("valid")) {
            QCOMPARE(x25519SharedSecret(privateKey, publicKey), shared);
        } else {
            // Acceptable cases may be refused; when computed, the secret must be the right one.
            try {
                // A wrong secret is recorded as a test failure and does not raise a CryptoError,
                // so the empty catch lets through refusals and nothing else.
                QCOMPARE(x25519SharedSecret(privateKey, publicKey), shared);
            } catch (const CryptoError &) { }
        }
    }

    // Complements the fixed vectors with fresh keys: the public half must be derivable from the
    // private one, and both sides must reach the same secret from their own private key and the
    // other's public key.
    void x25519KeyPairsAgree()
    {
        const X25519KeyPair alice = x25519GenerateKeyPair();
        const X25519KeyPair bob = x25519GenerateKeyPair();
        QCOMPARE(alice.privateKey.size(), 32);
        QCOMPARE(x25519PublicKey(alice.privateKey), alice.publicKey);
        QCOMPARE(x25519SharedSecret(alice.privateKey, bob.publicKey),
            x25519SharedSecret(bob.privateKey, alice.publicKey));
        // A private key of the wrong length yields an empty optional here, whereas
        // x25519SharedSecret throws on a wrong length; callers have to handle the two differently.
        QVERIFY(!x25519PublicKey(QByteArray(31, 'k')));
        QVERIFY_THROWS_EXCEPTION(CryptoError, x25519SharedSecret(alice.privateKey, QByteArray(33, 'p')));
    }

    void hkdf_data()
    {
        QTest::addColumn<QByteArray>("inputKey");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("result");
        for (const auto &groupValue : groupsOf(QStringLiteral("hkdf_sha256_test.json"))) {
            for (const auto &testValue : groupValue.toObject().value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = testValue.toObject();
                QTest::newRow(qPrintable(rowName(test)))
                    << hex(test, "ikm") << hex(test, "salt") << hex(test, "info")
                    << test.value(QStringLiteral("size")).toInt() << hex(test, "okm") << resultOf(test);
            }
        }
    }

    void hkdf()
    {
        QFETCH(QByteArray, inputKey);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(int, size);
        QFETCH(QByteArray, output);
        QFETCH(QString, result);
        // HKDF with SHA-256 can produce at most 255 * 32 = 8160 bytes. A request the vectors call
        // invalid has to throw and not return shortened output.
        if (result == QLatin1String("valid"))
            QCOMPARE(hkdfSha256(inputKey, salt, info, size), output);
        else
            QVERIFY_THROWS_EXCEPTION(CryptoError, hkdfSha256(inputKey, salt, info, size));
    }

    void hmac_data()
    {
        QTest::addColumn<int>("hash");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("fullLength");
        QTest::addColumn<QString>("result");
        // Ties a hash to its vector file and its full tag length in bits. Another hash needs a row
        // here with the right digestBits, since fullLength below is worked out from it.
        const struct
        {
            HashFunction hash;
            const char *file;
            int digestBits;
        } files[] = {
            { HashFunction::sha1, "hmac_sha1_test.json", 160 },
            { HashFunction::sha256, "hmac_sha256_test.json", 256 },
            { HashFunction::sha512, "hmac_sha512_test.json", 512 },
        };
        for (const auto &file : files) {
            for (const auto &groupValue : groupsOf(QLatin1String(file.file))) {
                const QJsonObject group = groupValue.toObject();
                // For SHA-256, a group with tagSize 128 gives false and one with tagSize 256 gives
                // true.
                const bool fullLength = group.value(QStringLiteral("tagSize")).toInt() == file.digestBits;
                for (const auto &testValue : group.value(QStringLiteral("tests")).toArray()) {
                    const QJsonObject test = testValue.toObject();
                    // The file name goes into the row name because three files feed this one table
                    // and their tcIds overlap.
                    QTest::newRow(qPrintable(QLatin1String(file.file) + u' ' + rowName(test)))
                        << int(file.hash) << hex(test, "key") << hex(test, "msg") << hex(test, "tag")
                        << fullLength << resultOf(test);
                }
            }
        }
    }

    // The call to the library function names its namespace because this slot, also called hmac,
    // would otherwise hide it.
    void hmac()
    {
        QFETCH(int, hash);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, tag);
        QFETCH(bool, fullLength);
        QFETCH(QString, result);
        const HashFunction function = HashFunction(hash);
        const bool valid = result == QLatin1String("valid");
        // Truncated tags check the computed code; verification takes full-length codes only.
        QCOMPARE(KivoCrypto::hmac(function, key, message).left(tag.size()) == tag, valid);
        // For a valid 16-byte SHA-256 tag, the comparison above expects a match on the first 16 of
        // 32 bytes while this one expects false. For an invalid tag both expect false.
        QCOMPARE(hmacVerify(function, key, message, tag), valid && fullLength);
    }

    void pbkdf2_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<quint32>("iterations");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("derived");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("result");
        for (const auto &groupValue : groupsOf(QStringLiteral("pbkdf2_hmacsha256_test.json"))) {
            // The iteration count is read as a 64-bit integer and then narrowed to the quint32
            // that the wrapper takes.
            for (const auto &testValue : groupValue.toObject().value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = testValue.toObject();
                QTest::newRow(qPrintable(rowName(test)))
                    << hex(test, "password") << hex(test, "salt")
                    << quint32(test.value(QStringLiteral("iterationCount")).toInteger())
                    << test.value(QStringLiteral("dkLen")).toInt() << hex(test, "dk")
                    << !hasFlag(test, "NonUtf8") << resultOf(test);
            }
        }
    }

    // Checks the raw function first, then the passphrase function, which takes a QString. Only
    // passwords that are proper UTF-8 can go that way, as other bytes would be replaced on
    // conversion to text. PBKDF2 builds its output block by block, so the start of a longer result
    // equals the shorter result; a vector shorter than vaultKeySize has too few bytes to compare.
    void pbkdf2()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(quint32, iterations);
        QFETCH(int, length);
        QFETCH(QByteArray, derived);
        QFETCH(bool, utf8);
        QFETCH(QString, result);
        // The test has no branch for refused input, so a vector with another result fails here and
        // is not measured against the wrong expectation.
        QCOMPARE(result, QStringLiteral("valid"));
        QCOMPARE(pbkdf2HmacSha256(password, salt, iterations, length), derived);
        // The passphrase path hands over the text's UTF-8 bytes untouched.
        if (utf8 && length >= PasswordCrypto::vaultKeySize)
            QCOMPARE(PasswordCrypto::deriveKey(QString::fromUtf8(password), salt, iterations),
                derived.left(PasswordCrypto::vaultKeySize));
    }

    // Compares with the published SHA-256 digest of "abc".
    void sha256Digest()
    {
        QCOMPARE(sha256("abc").toHex(),
            QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

// No application object is created, so a test added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestCryptoVectors)
#include "tst_cryptovectors.moc"
