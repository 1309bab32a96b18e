// The project's own pieces around the primitives: strict base64, fresh nonces,
// constant-time comparison and wiping.
#include "core/KivoCrypto.h"
#include <QTest>

using namespace KivoCrypto;

// Refusals come in two forms: decodeBase64() returns an empty optional, while opening a sealed box
// throws a CryptoError whose code tells why.
class TestKivoCrypto : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("bytes");
        // Empty text is valid and decodes to zero bytes, which is not the same as a refusal: the
        // optional holds an empty array.
        QTest::newRow("empty") << QString() << true << QByteArray();
        QTest::newRow("no padding needed") << QStringLiteral("YWJj") << true << QByteArray("abc");
        QTest::newRow("one pad") << QStringLiteral("YWI=") << true << QByteArray("ab");
        QTest::newRow("two pads") << QStringLiteral("YQ==") << true << QByteArray("a");
        // The characters stand for 62, 63 and 60, so the bits 111110 111111 1111 make the two
        // bytes FB and FF.
        QTest::newRow("plus and slash") << QStringLiteral("+/8=") << true << QByteArray("\xfb\xff");
        // The rows from here on must be refused. QByteArray::fromBase64() by default skips over
        // wrong characters and missing padding, so its result alone would not show the problem.
        QTest::newRow("missing padding") << QStringLiteral("YWI") << false << QByteArray();
        QTest::newRow("missing both pads") << QStringLiteral("YQ") << false << QByteArray();
        QTest::newRow("three pads") << QStringLiteral("Y===") << false << QByteArray();
        // Two complete encodings joined together have a length divisible by four, so a check of
        // the length cannot catch this.
        QTest::newRow("pad in the middle") << QStringLiteral("YQ==YWJj") << false << QByteArray();
        QTest::newRow("url alphabet") << QStringLiteral("-_8=") << false << QByteArray();
        QTest::newRow("line break") << QStringLiteral("YWJj\nYWJj") << false << QByteArray();
        QTest::newRow("trailing line break") << QStringLiteral("YWJjYWI=\n") << false << QByteArray();
        QTest::newRow("space") << QStringLiteral("YW Jj") << false << QByteArray();
        QTest::newRow("dollar") << QStringLiteral("YWJj$WJj") << false << QByteArray();
        QTest::newRow("non-latin letter") << QStringLiteral("YWJ\u00e9") << false << QByteArray();
    }

    void decodeBase64()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, bytes);
        const auto decoded = KivoCrypto::decodeBase64(text);
        QCOMPARE(decoded.has_value(), accepted);
        if (accepted)
            QCOMPARE(*decoded, bytes);
    }

    void encodeBase64PadsOnOneLine()
    {
        // 100 bytes make 34 groups of three, the last one padded, and 34 times 4 is 136. A line
        // break would add to that.
        QCOMPARE(encodeBase64(QByteArray(100, 'x')).size(), 136);
        QCOMPARE(encodeBase64("ab"), QStringLiteral("YWI="));
    }

    void sealingDrawsAFreshNonce()
    {
        const QByteArray key = randomBytes(32);
        const QByteArray first = aesGcmSeal(key, "vault");
        const QByteArray second = aesGcmSeal(key, "vault");
        // A sealed box is the 12-byte nonce, the ciphertext, as long as the 5-byte text, and the
        // 16-byte tag.
        QCOMPARE(first.size(), 12 + 5 + 16);
        // GCM loses its protection when a nonce repeats under one key, so sealing the same text
        // twice must give different beginnings.
        QVERIFY(first.left(12) != second.left(12));
        QCOMPARE(aesGcmOpen(key, first), QByteArray("vault"));
        // An empty text can still be sealed with a label, and opening it gives an empty array and
        // no error.
        QCOMPARE(chaChaPolyOpen(key, chaChaPolySeal(key, QByteArray(), "label"), "label"), QByteArray());
    }

    void openRefuses_data()
    {
        // The number selects the case in openRefuses() that spoils one input before the box is
        // opened.
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("expected");
        QTest::newRow("other key") << 0 << int(CryptoError::Code::authenticationFailure);
        QTest::newRow("flipped tag bit") << 1 << int(CryptoError::Code::authenticationFailure);
        QTest::newRow("other associated data") << 2 << int(CryptoError::Code::authenticationFailure);
        // Nonce and tag alone need 28 bytes, so 27 fail on size, before any authentication.
        QTest::newRow("27 bytes") << 3 << int(CryptoError::Code::incorrectParameterSize);
    }

    void openRefuses()
    {
        QFETCH(int, change);
        QFETCH(int, expected);
        QByteArray key = randomBytes(32);
        QByteArray box = chaChaPolySeal(key, "secret", "aad");
        QByteArray aad = "aad";
        switch (change) {
        case 0:
            key[0] = char(key[0] ^ 1);
            break;
        case 1:
            // The tag is at the end of the box, so this changes one bit of the tag and leaves the
            // ciphertext as it was.
            box[box.size() - 1] = char(box[box.size() - 1] ^ 0x80);
            break;
        case 2:
            aad = "aae";
            break;
        case 3:
            box = box.left(27);
            break;
        }
        try {
            chaChaPolyOpen(key, box, aad);
            // Reached only when opening succeeds, since a CryptoError jumps straight to the
            // handler.
            QFAIL("opened");
        } catch (const CryptoError &error) {
            QCOMPARE(int(error.code()), expected);
        }
    }

    void constantTimeEqualsNeedsEqualLengths()
    {
        QVERIFY(constantTimeEquals("abc", "abc"));
        QVERIFY(!constantTimeEquals("abc", "abd"));
        // The shorter text is a prefix of the longer, so comparing just the common length would
        // wrongly report a match.
        QVERIFY(!constantTimeEquals("abc", "ab"));
        QVERIFY(constantTimeEquals(QByteArray(), QByteArray()));
    }

    void wipeClearsOnlyItsOwnCopy()
    {
        QByteArray secret("top secret");
        // Both arrays share one buffer until one of them is written to. The wipe must detach
        // first, or it would clear the caller's bytes as well.
        const QByteArray callerCopy = secret;
        {
            // The inner block ends the guard's life, so the wipe has happened before the checks
            // below.
            ScopedWipe wipeSecret(secret);
        }
        QVERIFY(secret.isEmpty());
        QCOMPARE(callerCopy, QByteArray("top secret"));
    }
};

QTEST_APPLESS_MAIN(TestKivoCrypto)
#include "tst_kivocrypto.moc"
