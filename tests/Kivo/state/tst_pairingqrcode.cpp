// The pairing QR payload: what each direction writes, its JSON form, and how a
// payload reads back.
#include "Kivo/state/BackendRecords.h"
#include "Kivo/state/PairingQRCode.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Sets both optional fields as well as the two required ones, so a test can take one away or
// replace it. Type and version are not set here, so they come from the type's own defaults and
// still have to show up in the JSON.
PairingQRCode receivingCode()
{
    PairingQRCode code;
    code.sessionId = QStringLiteral("S3ss10n1dAbCdEfGhIjKlMnO");
    code.verificationCode = QStringLiteral("482913");
    code.desktopKeyFingerprint = QStringLiteral("q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=");
    code.pairingSecret = QStringLiteral("c2RcsxK7v3NqtlB0f2WslnO5j3YsfpE0c5MzaeD1ANX=");
    return code;
}

// Sorting makes the comparison independent of the order in which members are written. Text that is
// not a JSON object yields an empty list, so broken output fails the comparison instead of
// crashing.
QStringList sortedKeys(const QString &json)
{
    QStringList keys = QJsonDocument::fromJson(json.toUtf8()).object().keys();
    keys.sort();
    return keys;
}

} // namespace

// Qt Test runs the private slots in order and pairs a function with the one of the same name
// ending in _data, calling it once per row. The tests share no state, since each builds its own
// payload.
class TestPairingQRCode : public QObject
{
    Q_OBJECT

private slots:
    void receivingPayloadHasSixMembers();
    void givingPayloadLeavesTheFingerprintOut();
    void slashesAreEscapedAndReadBack_data();
    void slashesAreEscapedAndReadBack();
    void reading_data();
    void reading();
};

void TestPairingQRCode::receivingPayloadHasSixMembers()
{
    const PairingQRCode code = receivingCode();
    const QString json = code.jsonString();
    // Comparing the whole list catches an extra member as well as a missing one.
    QCOMPARE(sortedKeys(json),
        (QStringList {
            "desktopKeyFingerprint", "pairingSecret", "sessionId", "type", "verificationCode", "version" }));
    // Compact, with the version a bare number.
    QVERIFY(!json.contains(QLatin1Char(' ')) && !json.contains(QLatin1Char('\n')));
    // Searched in the raw text because the quotes matter: a version written as "2" would not
    // match. The pattern has no space after the colon, so it also relies on the compact form.
    QVERIFY(json.contains(QLatin1String("\"version\":2")));
    QVERIFY(json.contains(QLatin1String("\"type\":\"kivo-device-pairing\"")));
    QCOMPARE(PairingQRCode::decode(json.toUtf8()), code);
}

void TestPairingQRCode::givingPayloadLeavesTheFingerprintOut()
{
    PairingQRCode code = receivingCode();
    // An empty optional has to drop the member altogether, not write it as null. The checks below
    // look at the raw text as well as the parsed names.
    code.desktopKeyFingerprint.reset();
    const QString json = code.jsonString();
    QCOMPARE(sortedKeys(json),
        (QStringList { "pairingSecret", "sessionId", "type", "verificationCode", "version" }));
    QVERIFY(!json.contains(QLatin1String("desktopKeyFingerprint")));
    QVERIFY(!json.contains(QLatin1String("null")));
    // The absent member must read back as an empty optional, or this equality fails.
    QCOMPARE(PairingQRCode::decode(json.toUtf8()), code);
}

void TestPairingQRCode::slashesAreEscapedAndReadBack_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("fingerprint");
    QTest::newRow("secret") << "ab/cd+/ef/gh=="
                            << "plainfingerprint=";
    // Slashes at both ends cover the places next to the JSON quotes, where an unescaped slash
    // would have a quote before it.
    QTest::newRow("fingerprint") << "plainsecret="
                                 << "/starts/and/ends/";
    // The text is a, backslash, slash, b. Put into JSON unchanged, it would be read as an escaped
    // slash and come back as a/b, so the backslash needs an escape of its own.
    QTest::newRow("an escaped-looking text") << "a\\/b"
                                             << "x";
}

void TestPairingQRCode::slashesAreEscapedAndReadBack()
{
    QFETCH(QString, secret);
    QFETCH(QString, fingerprint);
    PairingQRCode code = receivingCode();
    code.pairingSecret = secret;
    code.desktopKeyFingerprint = fingerprint;

    // The raw text is scanned because a JSON parser reads an escaped and a bare slash as the same
    // character.
    const QString json = code.jsonString();
    // Every slash is preceded by a backslash.
    for (qsizetype i = json.indexOf(QLatin1Char('/')); i >= 0; i = json.indexOf(QLatin1Char('/'), i + 1))
        QVERIFY2(i > 0 && json.at(i - 1) == QLatin1Char('\\'), qPrintable(json));
    const PairingQRCode read = PairingQRCode::decode(json.toUtf8());
    QCOMPARE(read.pairingSecret, secret);
    QCOMPARE(read.desktopKeyFingerprint, fingerprint);
}

// The accepted rows share the session id "s" and carry no secret, because reading() checks both
// values for each payload that decodes.
void TestPairingQRCode::reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");
    QTest::newRow("four required members")
        << QByteArray(R"({"type":"kivo-device-pairing","version":2,"sessionId":"s","verificationCode":"1"})")
        << true;
    // Null counts as absent for the optional members, while a value of the wrong type is refused,
    // as the row with a numeric secret shows.
    QTest::newRow("optional members null") << QByteArray(
        R"({"type":"t","version":2,"sessionId":"s","verificationCode":"1","pairingSecret":null,"desktopKeyFingerprint":null})")
                                           << true;
    // Version 3 and type "t" are accepted, so decoding checks the kind of these values and not
    // what they say.
    QTest::newRow("unknown members ignored")
        << QByteArray(R"({"type":"t","version":3,"sessionId":"s","verificationCode":"1","extra":[1]})")
        << true;
    QTest::newRow("no type") << QByteArray(R"({"version":2,"sessionId":"s","verificationCode":"1"})")
                             << false;
    QTest::newRow("no version") << QByteArray(R"({"type":"t","sessionId":"s","verificationCode":"1"})")
                                << false;
    QTest::newRow("version as text") << QByteArray(
        R"({"type":"t","version":"2","sessionId":"s","verificationCode":"1"})")
                                     << false;
    // The version must be a whole number: 2 reads, 2.5 does not.
    QTest::newRow("fractional version")
        << QByteArray(R"({"type":"t","version":2.5,"sessionId":"s","verificationCode":"1"})") << false;
    QTest::newRow("no session id") << QByteArray(R"({"type":"t","version":2,"verificationCode":"1"})")
                                   << false;
    QTest::newRow("no verification code")
        << QByteArray(R"({"type":"t","version":2,"sessionId":"s"})") << false;
    QTest::newRow("secret as a number")
        << QByteArray(R"({"type":"t","version":2,"sessionId":"s","verificationCode":"1","pairingSecret":5})")
        << false;
    QTest::newRow("not an object") << QByteArray("[]") << false;
}

// Both outcomes are checked: a payload that decodes although its row expects a refusal stops at
// the first QVERIFY, and a DecodingError in a row that should read fails in the handler.
void TestPairingQRCode::reading()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    try {
        const PairingQRCode code = PairingQRCode::decode(json);
        QVERIFY(reads);
        QCOMPARE(code.sessionId, QStringLiteral("s"));
        QCOMPARE(code.pairingSecret, std::nullopt);
    } catch (const DecodingError &) {
        QVERIFY(!reads);
    }
}

QTEST_GUILESS_MAIN(TestPairingQRCode)
#include "tst_pairingqrcode.moc"
