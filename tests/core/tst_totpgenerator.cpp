/*
 * Checks one-time codes, their countdown and the Base32 reading of secrets against published
 * vectors and edge cases. A slot whose name ends in _data fills a table, and Qt Test runs the slot
 * of the same name once per row. The columns are fetched by name and type, so both halves must
 * change together. Refused input is expected as an absent result, which the table tests fold into
 * an empty text or byte array before comparing. The seeds are constant, so the thread test can
 * read them from several threads at once.
 */
#include "core/Base32.h"
#include "core/TOTPGenerator.h"
#include <QTest>
#include <cmath>

namespace {

// RFC 6238 Appendix B seeds: the ASCII texts "1234567890" repeated to 20, 32
// and 64 bytes, in Base32.
const QString seedSHA1 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString seedSHA256 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====");
// 64 bytes are twelve full groups of five and four bytes more, hence the seven characters and
// single = at the end.
const QString seedSHA512
    = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3"
                     "TQOJQGEZDGNBVGY3TQOJQGEZDGNA=");

} // namespace

class TestTOTPGenerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rfc6238Vectors_data()
    {
        QTest::addColumn<QString>("secret");
        // An int that the test casts back, so the values 0, 1 and 2 below depend on TOTPAlgorithm
        // listing sha1, sha256 and sha512 in that order.
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("code");
        struct Vector
        {
            double time;
            const char *sha1;
            const char *sha256;
            const char *sha512;
        };
        const Vector vectors[] = {
            { 59, "94287082", "46119246", "90693936" },
            { 1111111109, "07081804", "68084774", "25091201" },
            { 1111111111, "14050471", "67062674", "99943326" },
            { 1234567890, "89005924", "91819424", "93441116" },
            { 2000000000, "69279037", "90698825", "38618901" },
            { 20000000000, "65353130", "77737706", "47863826" },
        };
        for (const Vector &vector : vectors) {
            const qint64 time = qint64(vector.time);
            QTest::addRow("SHA1 at %lld", time) << seedSHA1 << 0 << vector.time << vector.sha1;
            QTest::addRow("SHA256 at %lld", time) << seedSHA256 << 1 << vector.time << vector.sha256;
            QTest::addRow("SHA512 at %lld", time) << seedSHA512 << 2 << vector.time << vector.sha512;
        }
    }

    void rfc6238Vectors()
    {
        QFETCH(QString, secret);
        QFETCH(int, algorithm);
        QFETCH(double, time);
        QFETCH(QString, code);
        // Time 59 with period 30 is counter 1. Shorter codes are the same number modulo a smaller
        // power of ten, so they are its right-hand digits: 94287082 becomes 4287082 with seven
        // digits and 287082 with six.
        QCOMPARE(TOTPGenerator::code(secret, time, 30, 8, TOTPAlgorithm(algorithm)), code);
        QCOMPARE(TOTPGenerator::code(secret, time, 30, 6, TOTPAlgorithm(algorithm)), code.right(6));
        QCOMPARE(TOTPGenerator::code(secret, time, 30, 7, TOTPAlgorithm(algorithm)), code.right(7));
    }

    void codes_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<qint64>("digits");
        QTest::addColumn<QString>("code"); // empty: no code
        // Counter 1320 / 30 = 44 gives the number 152, which has to be padded on the left to six
        // digits.
        QTest::newRow("leading zeros kept") << seedSHA1 << 1320.0 << qint64(30) << qint64(6) << "000152";
        QTest::newRow("before 1970 is counter 0") << seedSHA1 << -1e9 << qint64(30) << qint64(6) << "755224";
        // 29.999 is cut to 29, still counter 0. Rounding it to 30 would give counter 1 and 287082.
        QTest::newRow("fraction dropped") << seedSHA1 << 29.999 << qint64(30) << qint64(6) << "755224";
        QTest::newRow("lower case and spaced secret")
            << "gezd gnbv gy3t qojq gezd gnbv gy3t qojq" << 59.0 << qint64(30) << qint64(8) << "94287082";
        // HMAC first hashes a key that is longer than the hash's block, 64 bytes for SHA-1. The
        // RFC seeds are shorter than their blocks, so this row alone takes that path.
        QTest::newRow("key longer than the hash block")
            << "AAAQEAYEAUDAOCAJBIFQYDIOB4IBCEQTCQKRMFYYDENBWHA5DYPSAIJCEMSCKJRHFAUSUKZMFUXC6MBRGIZTINJWG44DS"
               "OR3HQ6T4"
               "P2AIFBEGRCFIZDUQSKKJNGE2TSPKBIVEU2UKVLFOWCZLJNVYXK6L5QGCYTDMRSWMZ3INFVGW3DNNZXXA4LSON2HK5TXPB"
               "4XU634P"
               "V7H7AEBQKBYJBMGQ6EITCULRSGY5D4QSGJJHFEV"
            << 1700000000.0 << qint64(30) << qint64(8) << "90999259";
        // From here to period 301 the values sit one step outside the supported limits. They must
        // give no code rather than the code of a clamped value.
        QTest::newRow("5 digits") << seedSHA1 << 59.0 << qint64(30) << qint64(5) << "";
        QTest::newRow("9 digits") << seedSHA1 << 59.0 << qint64(30) << qint64(9) << "";
        QTest::newRow("period 0") << seedSHA1 << 59.0 << qint64(0) << qint64(6) << "";
        QTest::newRow("period 301") << seedSHA1 << 59.0 << qint64(301) << qint64(6) << "";
        // 1.5 seconds with a period of 1 is counter 1, the same counter as 59 seconds with a
        // period of 30, so the RFC code applies again.
        QTest::newRow("period 1: counter 1") << seedSHA1 << 1.5 << qint64(1) << qint64(8) << "94287082";
        QTest::newRow("not Base32") << "GEZDGNBV0" << 59.0 << qint64(30) << qint64(6) << "";
        QTest::newRow("line break inside") << "GEZD\nGNBV" << 59.0 << qint64(30) << qint64(6) << "";
        // NaN and the infinities have no integer value, and 2^63 is the first double above the
        // qint64 range. Converting them is undefined behaviour in C++, so they have to be refused
        // before the cast.
        QTest::newRow("not a number") << seedSHA1 << qQNaN() << qint64(30) << qint64(6) << "";
        QTest::newRow("infinite") << seedSHA1 << qInf() << qint64(30) << qint64(6) << "";
        QTest::newRow("minus infinity") << seedSHA1 << -qInf() << qint64(30) << qint64(6) << "";
        QTest::newRow("2^63 seconds") << seedSHA1 << 9223372036854775808.0 << qint64(30) << qint64(6) << "";
    }

    void codes()
    {
        QFETCH(QString, secret);
        QFETCH(double, time);
        QFETCH(qint64, period);
        QFETCH(qint64, digits);
        QFETCH(QString, code);
        const auto result = TOTPGenerator::code(secret, time, period, digits, TOTPAlgorithm::sha1);
        // No code becomes a null QString, which Qt treats as equal to the empty text in the table.
        QCOMPARE(result.value_or(QString()), code);
    }

    void codeChangesOnThePeriodBoundary()
    {
        const auto at
            = [](double time) { return TOTPGenerator::code(seedSHA1, time, 30, 6, TOTPAlgorithm::sha1); };
        QCOMPARE(at(59.9), at(30));
        QVERIFY(at(60) != at(59.9));
    }

    // The ordinary rows follow period - floor(time) % period, with time raised to at least 0 and
    // the period to at least 1. Time 75.5 with period 30 gives 30 - 75 % 30 = 15. The result runs
    // from the whole period down to 1 and does not reach 0.
    void secondsRemaining_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("start of a period") << 60.0 << qint64(30) << qint64(30);
        QTest::newRow("last second") << 59.9 << qint64(30) << qint64(1);
        QTest::newRow("mid period") << 75.5 << qint64(30) << qint64(15);
        // Without the clamp, -1000 % 30 is -10 in C++ and the answer would be 40, longer than the
        // period itself.
        QTest::newRow("before 1970") << -1000.0 << qint64(30) << qint64(30);
        QTest::newRow("just before 1970") << -0.5 << qint64(30) << qint64(30);
        QTest::newRow("period 1") << 12345.6 << qint64(1) << qint64(1);
        QTest::newRow("period 0 clamps to 1") << 12345.6 << qint64(0) << qint64(1);
        QTest::newRow("negative period clamps to 1") << 12345.6 << qint64(-30) << qint64(1);
        QTest::newRow("no upper clamp") << 100.0 << qint64(1000) << qint64(900);
        QTest::newRow("not a number: whole period") << qQNaN() << qint64(30) << qint64(30);
        QTest::newRow("infinite: whole period") << qInf() << qint64(30) << qint64(30);
        QTest::newRow("beyond 2^63: whole period") << 1e19 << qint64(30) << qint64(30);
    }

    void secondsRemaining()
    {
        QFETCH(double, time);
        QFETCH(qint64, period);
        // QTEST fetches the column with the type of its first argument, so the column has to stay
        // qint64 like the return value.
        QTEST(TOTPGenerator::secondsRemaining(time, period), "remaining");
    }

    void base32Rfc4648Vectors_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("encoded");
        // A character carries five bits: one byte takes two characters and six padding signs,
        // while five bytes fill eight characters with no padding.
        QTest::newRow("f") << QByteArray("f") << "MY======";
        QTest::newRow("fo") << QByteArray("fo") << "MZXQ====";
        QTest::newRow("foo") << QByteArray("foo") << "MZXW6===";
        QTest::newRow("foob") << QByteArray("foob") << "MZXW6YQ=";
        QTest::newRow("fooba") << QByteArray("fooba") << "MZXW6YTB";
        QTest::newRow("foobar") << QByteArray("foobar") << "MZXW6YTBOI======";
    }

    void base32Rfc4648Vectors()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, encoded);
        QCOMPARE(Base32::encode(plain), encoded);
        QString unpadded = encoded;
        unpadded.remove('=');
        QString spaced;
        for (const QChar character : unpadded)
            spaced += QStringLiteral(" ") + character;
        // Decoding takes more forms than encode() writes: missing padding, lower case, spaces
        // between characters, and = even in front.
        for (const QString &form :
            { encoded, unpadded, encoded.toLower(), spaced + "  = ", "=" + unpadded }) {
            QCOMPARE(TOTPGenerator::decodeBase32(form), plain);
            QVERIFY(TOTPGenerator::isValidSecret(form));
        }
    }

    void base32Decoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // empty: none
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("spaces and padding only") << " = = " << QByteArray();
        QTest::newRow("one character") << "M" << QByteArray();
        QTest::newRow("two characters: one byte") << "MY" << QByteArray("f");
        // M is 01100 and Z is 11001. The first eight bits, 01100110, are "f"; the two left over,
        // 01, are dropped although an encoder would have written 00.
        QTest::newRow("trailing bits ignored") << "MZ" << QByteArray("f");
        QTest::newRow("sixteen characters: ten bytes") << "MZXW6YTBMZXW6YTB" << QByteArray("foobafooba");
        // 0, 1, 8 and 9 lie outside the alphabet of A-Z and 2-7. They make the whole text
        // unreadable instead of being skipped or read as similar letters.
        QTest::newRow("digit 0") << "MZ0W" << QByteArray();
        QTest::newRow("digit 1") << "MZ1W" << QByteArray();
        QTest::newRow("digit 8") << "MZ8W" << QByteArray();
        QTest::newRow("digit 9") << "MZ9W" << QByteArray();
        QTest::newRow("hyphen") << "MZXW-6YQ" << QByteArray();
        QTest::newRow("tab") << "MZXW\t6YQ" << QByteArray();
        QTest::newRow("line break") << "MZXW6YQ\n" << QByteArray();
        QTest::newRow("no-break space") << "MZXW\u00A06YQ" << QByteArray();
        QTest::newRow("combining mark") << "MZXW6YQ\u0301" << QByteArray();
        QTest::newRow("accented letter") << "MZXW6Y\u00C9" << QByteArray();
        // Full Unicode upper-casing: "ß" becomes "SS", two valid characters.
        QTest::newRow("sharp s upper-cases to SS") << "\u00DF" << QByteArray("\x94", 1);
        // F is 00101, so FF begins with the bits 00101001, which is 0x29.
        QTest::newRow("ligature ff upper-cases to FF") << "\uFB00" << QByteArray("\x29", 1);
    }

    void base32Decoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const auto decoded = TOTPGenerator::decodeBase32(text);
        QCOMPARE(decoded.value_or(QByteArray()), bytes);
        // A secret is valid exactly when it decodes to at least one byte, so empty text and a
        // single character of five bits fail here too.
        QCOMPARE(TOTPGenerator::isValidSecret(text), !bytes.isEmpty());
    }

    // Each round switches between two algorithms and keys, so hashing state shared between threads
    // would show up as wrong codes. The threads count mismatches because QCOMPARE, on failure,
    // merely returns from the function it stands in, here the lambda.
    void codesFromManyThreadsAgree()
    {
        std::atomic<int> mismatches = 0;
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&] {
                for (int round = 0; round < 2000; ++round) {
                    if (TOTPGenerator::code(seedSHA256, 59, 30, 8, TOTPAlgorithm::sha256)
                            != QStringLiteral("46119246")
                        || TOTPGenerator::code(seedSHA1, 59, 30, 8, TOTPAlgorithm::sha1)
                            != QStringLiteral("94287082"))
                        ++mismatches;
                }
            });
        }
        // Joining must come before the count is read, and before the vector goes away: destroying
        // a std::thread that is still joinable terminates the program.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(mismatches.load(), 0);
    }

    // codes_data() steps just past these limits with 5 and 9 digits and periods 0 and 301, so a
    // change here needs new rows there.
    void supportedRanges()
    {
        QCOMPARE(TOTPGenerator::supportedDigits.lowerBound, 6);
        QCOMPARE(TOTPGenerator::supportedDigits.upperBound, 8);
        QCOMPARE(TOTPGenerator::supportedPeriods.lowerBound, 1);
        QCOMPARE(TOTPGenerator::supportedPeriods.upperBound, 300);
    }
};

QTEST_GUILESS_MAIN(TestTOTPGenerator)
#include "tst_totpgenerator.moc"
