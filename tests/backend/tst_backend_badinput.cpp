// Malformed, oversized and unexpected requests get a 4xx in the service's own
// error shape, every reply carries a Date header, and the server keeps going.
#include "tests/backend/BackendTestHelpers.h"

#include <QDateTime>
#include <QLocale>

using namespace BackendTest;

namespace {

// The error body every refusal carries: "identity" (code and errors), "status"
// (code and status name) or "callable" (status name, no code).
void verifyErrorShape(const BackendProcess::Reply &reply, int status, const QString &shape)
{
    // The C locale keeps the English day and month names readable whatever locale the machine
    // uses. A reply without the header gives an empty string here, so the parsed date is invalid
    // and the check below fails. "Fri, 31 Jan 2025 09:05:07 GMT" is the form that passes.
    const QDateTime date = QLocale::c().toDateTime(
        QString::fromLatin1(reply.header("Date")), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
    QVERIFY2(date.isValid(), reply.header("Date").constData());

    // A body that is no JSON object, or one without "error", ends up as an empty object, and the
    // first 200 bytes of the body then become the failure message.
    const QJsonObject error = reply.json.value("error").toObject();
    QVERIFY2(!error.isEmpty(), reply.body.left(200).constData());
    QVERIFY(!error.value("message").toString().isEmpty());
    // A shape name other than "identity" and "status" falls through to the callable checks, so a
    // misspelt name in a data row is tested as callable.
    if (shape == "identity") {
        // toInt() turns a missing or non-numeric code into 0, which matches none of the expected
        // statuses.
        QCOMPARE(error.value("code").toInt(), status);
        QVERIFY(error.value("errors").isArray());
    } else if (shape == "status") {
        QCOMPARE(error.value("code").toInt(), status);
        QVERIFY(!error.value("status").toString().isEmpty());
    } else {
        QVERIFY(!error.value("status").toString().isEmpty());
        // The key itself must be absent. A callable error gives its number only as the HTTP status
        // of the reply.
        QVERIFY(!error.contains("code"));
    }
}

} // namespace

// Sends broken, oversized and misdirected requests to one running backend and checks the status
// and error body of the replies. initTestCase() starts the process and signs up one account, whose
// id and token the later slots reuse. The two data functions build tables of requests, and their
// test functions send one row at a time and pass the reply to verifyErrorShape(). Slots run in the
// order they are declared, so the check that the server still answers comes after the bad
// requests. The last slot starts a second backend in production mode to compare the two modes.
class BadInputTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void multipartBodies_data();
    void multipartBodies();
    void oddPathsNeverGetA5xx();
    // Has to stay below the slots that send bad input, because Qt Test runs slots in declaration
    // order and this one checks what they left behind.
    void serverStillAnswersAfterwards();
    void testControlsExistOnlyInTestMode();

private:
    BackendProcess m_backend;
    BackendProcess::Account m_account;
};

void BadInputTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_account = m_backend.signUp(uniqueEmail());
    // A failure here makes Qt Test skip the other test functions, which would have no id or token
    // to work with.
    QVERIFY(m_account.isValid());
}

void BadInputTest::requests_data()
{
    // Cells must be streamed in this column order and with exactly these types. That is why
    // methods and bodies are wrapped in QByteArray rather than passed as plain literals.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shape"); // identity, status (code+status), callable

    const QString identity = "/identity/v1/accounts:signUp?key=" + m_backend.apiKey();
    const QString token = "/securetoken/v1/token?key=" + m_backend.apiKey();
    // {uid} is filled in by requests() just before sending. The mask names ciphertext, the field
    // that the document rows with a "fields" body try to write.
    const QString document
        = m_backend.documentUrlPath("users/{uid}/providers/E1") + "?updateMask.fieldPaths=ciphertext";
    const QString function = "/functions/" + m_backend.projectId() + "/setRecoveryKey";
    // Valid JSON of 1,572,875 bytes: 1536 KiB of letters plus 11 bytes around them. Since nothing
    // else about the text is wrong, a 413 can only come from its size.
    const QByteArray oversized = "{\"data\":\"" + QByteArray(qsizetype(1536) * 1024, 'a') + "\"}";
    // Far past the limit, still being sent long after the server has refused it.
    const QByteArray farOversized = "{\"data\":\"" + QByteArray(qsizetype(12) * 1024 * 1024, 'a') + "\"}";
    // Balanced brackets 200,000 levels deep, 400,000 bytes in all. It has to stay below the size
    // that is answered with 413, because its rows expect the nesting to be met and refused in
    // other ways.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    // The bytes FF and FE occur in no valid UTF-8 text. The @ right after them also ends the hex
    // escape, which would swallow a following hex digit.
    const QByteArray badUtf8 = "{\"email\":\"\xff\xfe@example.com\",\"password\":\"secret12\"}";

    QTest::newRow("identity, broken JSON")
        << QByteArray("POST") << identity << QByteArray("{\"email\":") << 400 << "identity";
    QTest::newRow("identity, JSON list")
        << QByteArray("POST") << identity << QByteArray("[1,2]") << 400 << "identity";
    QTest::newRow("identity, invalid UTF-8")
        << QByteArray("POST") << identity << badUtf8 << 400 << "identity";
    QTest::newRow("identity, deep nesting") << QByteArray("POST") << identity << deep << 400 << "identity";
    QTest::newRow("identity, oversized") << QByteArray("POST") << identity << oversized << 413 << "identity";
    // The ending ", chunked" in a row name is read by requests() and changes how the body is sent,
    // so renaming such a row changes the test.
    QTest::newRow("identity, oversized, chunked")
        << QByteArray("POST") << identity << oversized << 413 << "identity";
    QTest::newRow("identity, GET") << QByteArray("GET") << identity << QByteArray() << 405 << "identity";
    // Well-formed JSON with the right keys, but the refresh token is a number instead of a string.
    QTest::newRow("token, JSON with a number")
        << QByteArray("POST") << token << QByteArray(R"({"grant_type":"refresh_token","refresh_token":5})")
        << 400 << "status";
    QTest::newRow("token, oversized") << QByteArray("POST") << token << oversized << 413 << "status";
    QTest::newRow("document, broken JSON")
        << QByteArray("PATCH") << document << QByteArray("{{") << 400 << "status";
    QTest::newRow("document, deep nesting") << QByteArray("PATCH") << document << deep << 400 << "status";
    QTest::newRow("document, oversized") << QByteArray("PATCH") << document << oversized << 413 << "status";
    QTest::newRow("document, oversized, chunked")
        << QByteArray("PATCH") << document << oversized << 413 << "status";
    QTest::newRow("document, far oversized, chunked")
        << QByteArray("PATCH") << document << farOversized << 413 << "status";
    // The JSON is readable and the mask allows the field, so the refusal concerns the kind of
    // value and is 403 rather than 400.
    QTest::newRow("document, value of a kind entries never hold")
        << QByteArray("PATCH") << document
        << QByteArray("{\"fields\":{\"ciphertext\":{\"mapValue\":" + QByteArray(5000, '[')
               + QByteArray(5000, ']') + "}}}")
        << 403 << "status";
    // The same nested list that earns 400 as a whole body earns 403 here, where it sits inside a
    // proper "fields" object.
    QTest::newRow("document, value nested deep inside the fields")
        << QByteArray("PATCH") << document
        << QByteArray("{\"fields\":{\"ciphertext\":{\"mapValue\":" + deep + "}}}") << 403 << "status";
    QTest::newRow("function, broken JSON")
        << QByteArray("POST") << function << QByteArray("{\"data\"") << 400 << "callable";
    QTest::newRow("function, deep nesting") << QByteArray("POST") << function << deep << 400 << "callable";
    QTest::newRow("function, oversized") << QByteArray("POST") << function << oversized << 413 << "callable";
    QTest::newRow("function, data of the wrong type")
        << QByteArray("POST") << function << QByteArray(R"({"data":[1]})") << 400 << "callable";
    QTest::newRow("function, data nested deep")
        << QByteArray("POST") << function << QByteArray("{\"data\":" + deep + "}") << 400 << "callable";
    // Paths that belong to no service, this one and the root, are expected to answer in the
    // "status" shape.
    QTest::newRow("unknown service") << QByteArray("GET") << "/storage/v1/b" << QByteArray() << 404
                                     << "status";
    QTest::newRow("root") << QByteArray("GET") << "/" << QByteArray() << 404 << "status";
    QTest::newRow("unknown document database path")
        << QByteArray("GET") << "/firestore/v2/anything" << QByteArray() << 404 << "status";
    // The caller's token is valid, yet a foreign project is answered as not found, not as
    // forbidden.
    QTest::newRow("other project") << QByteArray("GET")
                                   << "/firestore/v1/projects/elsewhere/databases/(default)/documents/users/x"
                                   << QByteArray() << 404 << "status";
    QTest::newRow("other database") << QByteArray(
        "GET") << "/firestore/v1/projects/" + m_backend.projectId() + "/databases/other/documents/users/x"
                                    << QByteArray() << 404 << "status";
    // The /functions/ prefix alone decides the callable shape, even when the project in the path
    // is unknown.
    QTest::newRow("function of another project")
        << QByteArray("POST") << "/functions/elsewhere/setRecoveryKey" << QByteArray(R"({"data":{}})") << 404
        << "callable";
    // A method name the server does not know is a 400. A known one on the wrong path, like the GET
    // on sign-up above, is a 405.
    QTest::newRow("unknown method") << QByteArray("BREW") << "/firestore/v1" << QByteArray() << 400
                                    << "status";
    // The path is 9,011 characters long: "/firestore/" has 11 and the filler 9,000.
    QTest::newRow("address too long")
        << QByteArray("GET") << "/firestore/" + QString(9000, 'a') << QByteArray() << 414 << "status";
}

void BadInputTest::requests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, shape);

    path.replace("{uid}", m_account.localId);
    // Every row carries a valid token, even those for sign-up, so a missing login is never the
    // reason for a refusal.
    BackendProcess::Headers headers { { "Content-Type", "application/json" },
        { "Authorization", "Bearer " + m_account.idToken.toUtf8() } };
    // Rows named "..., chunked" send their body without a length.
    if (QByteArray(QTest::currentDataTag()).endsWith(", chunked"))
        headers.append({ QByteArray("Transfer-Encoding"), QByteArray("chunked") });
    const auto reply = m_backend.request(method, path, body, headers);
    QCOMPARE(reply.status, status);
    // The helper is a plain function, so a failed check inside it returns only from the helper. Qt
    // Test still records the failure against this row.
    verifyErrorShape(reply, status, shape);
}

void BadInputTest::multipartBodies_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("shape");

    // The boundary must match the "--kivo" lines of the body in multipartBodies(), so that the
    // upload is well formed and only its type can be refused.
    const QByteArray form("multipart/form-data; boundary=kivo");
    const QString identity = "/identity/v1/accounts:signUp?key=" + m_backend.apiKey();
    const QString token = "/securetoken/v1/token?key=" + m_backend.apiKey();
    const QString document = m_backend.documentUrlPath("users/{uid}/providers/E1");
    const QString function = "/functions/" + m_backend.projectId() + "/setRecoveryKey";
    QTest::newRow("identity") << QByteArray("POST") << identity << form << "identity";
    QTest::newRow("token") << QByteArray("POST") << token << form << "status";
    QTest::newRow("document") << QByteArray("PATCH") << document << form << "status";
    QTest::newRow("document, delete") << QByteArray("DELETE") << document << form << "status";
    QTest::newRow("function") << QByteArray("POST") << function << form << "callable";
    // 415 is expected even here, although requests() gets 404 for a GET on the same path.
    QTest::newRow("unknown service") << QByteArray("PUT") << "/storage/v1/b" << form << "status";
    QTest::newRow("test controls") << QByteArray("POST") << "/test/clock" << form << "status";
    // Without a boundary the body cannot be split into parts, and the answer must still be 415.
    QTest::newRow("no boundary") << QByteArray("POST") << function << QByteArray("multipart/form-data")
                                 << "callable";
}

// No service takes form uploads: a multipart body is refused before anything
// reads it as JSON, in the service's error shape.
void BadInputTest::multipartBodies()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, shape);

    path.replace("{uid}", m_account.localId);
    const QByteArray body("--kivo\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--kivo--\r\n");
    const auto reply = m_backend.request(method, path, body,
        { { "Content-Type", contentType }, { "Authorization", "Bearer " + m_account.idToken.toUtf8() } });
    QCOMPARE(reply.status, 415);
    verifyErrorShape(reply, 415, shape);
}

void BadInputTest::oddPathsNeverGetA5xx()
{
    const QString project = m_backend.projectId();
    // Prefixes cut short, trailing slashes, near misses such as documentsX, an encoded NUL and an
    // encoded "..". With seven methods for each of the 20 paths this makes 140 requests.
    const QStringList paths { "/identity", "/identity/", "/identity/v1", "/securetoken",
        "/securetoken/v1/token/x", "/firestore", "/firestore/", "/firestore/v1/projects",
        "/firestore/v1/projects/" + project,
        "/firestore/v1/projects/" + project + "/databases/(default)/documents",
        "/firestore/v1/projects/" + project + "/databases/(default)/documents/",
        "/firestore/v1/projects/" + project + "/databases/(default)/documentsX/users",
        "/firestore/v1/projects/" + project + "/databases/(default)/documents/users/%00", "/functions",
        "/functions/", "/functions/" + project, "/functions/" + project + "/",
        "/functions/" + project + "/setRecoveryKey/extra", "/identityX", "/%2e%2e/etc/passwd" };
    for (const QByteArray method : { "GET", "POST", "PATCH", "DELETE", "PUT", "OPTIONS", "HEAD" }) {
        for (const QString &path : paths) {
            // GET and HEAD go out without a body, the other methods with an empty JSON object.
            const auto reply
                = m_backend.request(method, path, method == "GET" || method == "HEAD" ? QByteArray() : "{}",
                    { { "Authorization", "Bearer " + m_account.idToken.toUtf8() } });
            // Success would fail this check as well as a 5xx. Only the status is tested, since a
            // reply to HEAD has no body to look into.
            QVERIFY2(reply.status >= 400 && reply.status < 500,
                qPrintable(method + " " + path + " -> " + QString::number(reply.status)));
        }
    }
}

void BadInputTest::serverStillAnswersAfterwards()
{
    // This is the process that received all the requests above. A crash would show here, and the
    // read below shows that the account is still served.
    QVERIFY(m_backend.isRunning());
    QCOMPARE(m_backend.getDocument("users/" + m_account.localId, m_account.idToken).status, 200);
}

void BadInputTest::testControlsExistOnlyInTestMode()
{
    // A second process with its own state. m_backend keeps running beside it in test mode for the
    // comparison at the end.
    BackendProcess production({}, BackendProcess::Mode::production);
    KIVO_START_BACKEND(production);
    const auto reply = production.request("GET", "/test/status");
    QCOMPARE(reply.status, 404);
    QVERIFY(!reply.header("Date").isEmpty());
    QCOMPARE(production.request("POST", "/test/clock", R"({"offsetSeconds":3600})").status, 404);
    // The same path answers 200 in test mode, so the 404 above comes from the mode and not from a
    // wrong address.
    QCOMPARE(m_backend.request("GET", "/test/status").status, 200);
}

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(BadInputTest)
#include "tst_backend_badinput.moc"
