/*
 * Feeds hand-built HTTP replies to AppState and checks what it makes of them, without a server.
 * Replies of the REST services and of callable functions take separate paths, and both are judged
 * by the result or error text, by whether the cached ID token survives, and by what is logged. The
 * tests build a fresh device and state each time, and the two reply tests seed a token and start
 * the log capture before the call. The clock offset is the exception: it belongs to the whole
 * process, so the clock test resets it before and after use. The last test checks that an insecure
 * request is refused before any reply exists.
 */
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/NetworkError.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/LogCapture.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QtTest>

namespace {
// Takes the place of server text that is not meant for the user: a callable error with status
// ABORTED and message "x" shows this sentence, not "x".
const QString generic = QStringLiteral("Something went wrong. Try again in a moment.");
// Expected for a callable's RESOURCE_EXHAUSTED status, whatever message the server sent with it.
const QString busy = QStringLiteral("Kivo's server is busy right now. Try again in a moment.");

// The isHTTP flag has to be set here, because a response without it is refused before its status
// is looked at.
HttpResponse http(int status, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    HttpResponse response;
    response.isHTTP = true;
    response.statusCode = status;
    response.headers = std::move(headers);
    return response;
}

// "ok", or the thrown AppStateError's description.
template<typename F>
QString outcome(F &&call)
{
    // Only AppStateError becomes text. Another exception type passes through and fails the test,
    // so it can't be mistaken for an expected result.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const AppStateError &error) {
        return error.description();
    }
}
} // namespace

class TestRESTResponses : public QObject
{
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void callableReplies_data();
    void callableReplies();
    void clockSamples_data();
    void clockSamples();
    void plainHTTPToAnotherMachineIsRefused();
};

// In these rows the token is cleared by HTTP status 401 or by an UNAUTHENTICATED status in the
// body. A refused permission leaves it in place.
void TestRESTResponses::validation_data()
{
    QTest::addColumn<int>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("clearsToken");
    QTest::addColumn<QStringList>("log");

    // The services travel through the table as plain integers and are turned back into RESTService
    // in the test.
    const int identity = int(RESTService::identity);
    const int token = int(RESTService::secureToken);
    const int firestore = int(RESTService::firestore);
    const QString accountData
        = QStringLiteral("Kivo couldn't open your account data. Sign out and sign in again. If "
                         "that doesn't help, write to ")
        + KivoConfiguration::supportEmail() + ".";

    QTest::newRow("204 empty") << firestore << 204 << QByteArray() << "ok" << false << QStringList();
    // The dash in the log entry stands where the body gave no status.
    QTest::newRow("firestore 401 empty")
        << firestore << 401 << QByteArray() << QString("remoteError(\"%1\")").arg(generic) << true
        << QStringList { "Firestore request failed (401 -)" };
    // Without a body, the HTTP status alone makes this a refused permission, with the general
    // text.
    QTest::newRow("403 without body")
        << firestore << 403 << QByteArray() << QString("permissionDenied(\"%1\")").arg(generic) << false
        << QStringList { "Firestore request failed (403 -)" };
    // Here the status in the body decides: HTTP 400 becomes a refused permission with the account
    // text, and the server's "no" is not shown.
    QTest::newRow("400 permission denied")
        << firestore << 400 << QByteArray(R"({"error":{"message":"no","status":"PERMISSION_DENIED"}})")
        << QString("permissionDenied(\"%1\")").arg(accountData) << false
        << QStringList { "Firestore request failed (400 PERMISSION_DENIED)" };
    QTest::newRow("404 not found") << firestore << 404
                                   << QByteArray(R"({"error":{"message":"gone","status":"NOT_FOUND"}})")
                                   << "remoteError(\"Kivo couldn't find this item anymore. It may have been "
                                      "deleted on another device.\")"
                                   << false << QStringList { "Firestore request failed (404 NOT_FOUND)" };
    // The same HTTP status as above, but the body says that the token was refused, so the token
    // goes as it would with a 401.
    QTest::newRow("unauthenticated status")
        << firestore << 400 << QByteArray(R"({"error":{"message":"x","status":"UNAUTHENTICATED"}})")
        << QString("remoteError(\"%1\")").arg(accountData) << true
        << QStringList { "Firestore request failed (400 UNAUTHENTICATED)" };
    // For the identity service, a 429 with a readable error is an answer about the account and is
    // passed on by its code. The next row has no JSON to read and counts as a busy server.
    QTest::newRow("identity 429 with body")
        << identity << 429 << QByteArray(R"({"error":{"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})")
        << "identity(\"TOO_MANY_ATTEMPTS_TRY_LATER\")" << false << QStringList();
    QTest::newRow("identity 429 without body")
        << identity << 429 << QByteArray("busy") << "serverUnavailable(429)" << false
        << QStringList { "Server error 429" };
    // Firestore differs from the identity service: a 429 counts as a busy server even with a
    // readable error in the body.
    QTest::newRow("firestore 429") << firestore << 429
                                   << QByteArray(
                                          R"({"error":{"message":"slow","status":"RESOURCE_EXHAUSTED"}})")
                                   << "serverUnavailable(429)" << false << QStringList { "Server error 429" };
    QTest::newRow("identity email exists")
        << identity << 400 << QByteArray(R"({"error":{"message":"EMAIL_EXISTS"}})")
        << "identity(\"EMAIL_EXISTS\")" << false << QStringList();
    // A 500 outranks the body, so the readable "BOOM" is dropped and only the status is reported
    // and logged.
    QTest::newRow("identity 500 with body")
        << identity << 500 << QByteArray(R"({"error":{"message":"BOOM"}})") << "serverUnavailable(500)"
        << false << QStringList { "Server error 500" };
    // On the token service, certain codes end the session or report the account as gone. Other
    // codes, such as QUOTA_EXCEEDED, stay ordinary identity errors and must not sign anyone out.
    QTest::newRow("token expired") << token << 400 << QByteArray(R"({"error":{"message":"TOKEN_EXPIRED"}})")
                                   << "sessionExpired" << false << QStringList();
    QTest::newRow("user disabled") << token << 400 << QByteArray(R"({"error":{"message":"USER_DISABLED"}})")
                                   << "accountGone" << false << QStringList();
    QTest::newRow("user not found") << token << 400 << QByteArray(R"({"error":{"message":"USER_NOT_FOUND"}})")
                                    << "accountGone" << false << QStringList();
    QTest::newRow("no token failure")
        << token << 400 << QByteArray(R"({"error":{"message":"QUOTA_EXCEEDED"}})")
        << "identity(\"QUOTA_EXCEEDED\")" << false << QStringList();
    // The 401 clears the cached token even though the error itself is still named after the code
    // in the body.
    QTest::newRow("token 401 with body") << token << 401 << QByteArray(R"({"error":{"message":"SOMETHING"}})")
                                         << "identity(\"SOMETHING\")" << true << QStringList();
}

void TestRESTResponses::validation()
{
    QFETCH(int, service);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(bool, clearsToken);
    QFETCH(QStringList, log);
    TestDevice device;
    AppState state(device.environment());
    // Valid for another hour, so if it is missing afterwards the reply removed it and not its age.
    state.setCachedIDToken(AppState::CachedIDToken { "u", "t", state.now() + 3600 });
    LogCapture capture;
    QCOMPARE(outcome([&] { state.validateRESTResponse(body, http(status), RESTService(service)); }), result);
    QCOMPARE(state.cachedIDToken().has_value(), !clearsToken);
    // Has to come before the second call below, which would log the same failure again.
    QCOMPARE(capture.contexts(), log);
    // A refused token is told apart from the other failures of its case.
    try {
        // Called once more because outcome() keeps only the text, and this check needs the
        // exception itself. A row that succeeds throws nothing and skips it.
        state.validateRESTResponse(body, http(status), RESTService(service));
    } catch (const AppStateError &error) {
        QCOMPARE(error.isAuthenticationRefusal(), clearsToken);
    }

    // Left as constructed, without the isHTTP flag that http() sets.
    HttpResponse notHTTP;
    QCOMPARE(outcome([&] { state.validateRESTResponse({}, notHTTP, RESTService::firestore); }),
        QStringLiteral("invalidResponse"));
}

// The result column holds either compact JSON or an error description, so one comparison covers
// both endings.
void TestRESTResponses::callableReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result"); // compact JSON of the result, or the error
    QTest::addColumn<bool>("clearsToken");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("result object") << 200 << QByteArray(R"({"result":{"a":1}})") << R"({"a":1})" << false
                                   << QStringList();
    // The payload may sit under "response" as well as under "result".
    QTest::newRow("response object") << 200 << QByteArray(R"({"response":{"b":true}})") << R"({"b":true})"
                                     << false << QStringList();
    // A result that is not an object reads as an empty object and not as a failure. The list and
    // the empty body below do the same.
    QTest::newRow("result text") << 200 << QByteArray(R"({"result":"done"})") << "{}" << false
                                 << QStringList();
    QTest::newRow("result list") << 200 << QByteArray(R"({"result":[1]})") << "{}" << false << QStringList();
    QTest::newRow("empty body") << 200 << QByteArray() << "{}" << false << QStringList();
    // An error in the body counts even with HTTP 200, and for NOT_FOUND the server's message is
    // shown as it is.
    QTest::newRow("200 with error") << 200
                                    << QByteArray(R"({"error":{"status":"NOT_FOUND","message":"Gone."}})")
                                    << "remoteError(\"Gone.\")" << false << QStringList();
    QTest::newRow("resource exhausted")
        << 429 << QByteArray(R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"Slow down."}})")
        << QString("remoteError(\"%1\")").arg(busy) << false << QStringList();
    // A status without a rule of its own gets the general text and is logged, so the cause can
    // still be found.
    QTest::newRow("unlisted status") << 400 << QByteArray(R"({"error":{"status":"ABORTED","message":"x"}})")
                                     << QString("remoteError(\"%1\")").arg(generic) << false
                                     << QStringList { "Cloud Function failed (ABORTED)" };
    QTest::newRow("permission denied without message")
        << 403 << QByteArray(R"({"error":{"status":"PERMISSION_DENIED"}})")
        << QString("permissionDenied(\"%1\")").arg(generic) << false << QStringList();
    // The body is readable, but the error reports the server as unavailable. The log names the
    // function and the status, unlike the entry for ABORTED.
    QTest::newRow("internal") << 500 << QByteArray(R"({"error":{"status":"INTERNAL","message":"x"}})")
                              << "serverUnavailable(500)" << false
                              << QStringList { "Cloud Function setRecoveryKey failed (INTERNAL)" };
    // Clears the token as the REST path does, but with a text that asks the user to try again.
    QTest::newRow("unauthenticated") << 401
                                     << QByteArray(R"({"error":{"status":"UNAUTHENTICATED","message":"x"}})")
                                     << "remoteError(\"Kivo needed to refresh your sign-in. Try again.\")"
                                     << true << QStringList();
    QTest::newRow("already exists") << 409
                                    << QByteArray(R"({"error":{"status":"ALREADY_EXISTS","message":"x"}})")
                                    << "recoveryAlreadyConfigured" << false << QStringList();
    // A status that is not text is treated as missing, hence the dash in the log.
    QTest::newRow("numeric status") << 400 << QByteArray(R"({"error":{"status":3,"message":"x"}})")
                                    << QString("remoteError(\"%1\")").arg(generic) << false
                                    << QStringList { "Cloud Function failed (-)" };
    // Without JSON there is no status to report, so the log falls back to the HTTP code and the
    // function's name.
    QTest::newRow("404 not json") << 404 << QByteArray("Not Found")
                                  << QString("remoteError(\"%1\")").arg(generic) << false
                                  << QStringList { "Cloud Function setRecoveryKey returned 404" };
    QTest::newRow("503") << 503 << QByteArray() << "serverUnavailable(503)" << false
                         << QStringList { "Cloud Function setRecoveryKey returned 503" };
}

void TestRESTResponses::callableReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(bool, clearsToken);
    QFETCH(QStringList, log);
    TestDevice device;
    AppState state(device.environment());
    state.setCachedIDToken(AppState::CachedIDToken { "u", "t", state.now() + 3600 });
    // Starts after the setup, so only lines logged while the reply is read are compared.
    LogCapture capture;
    QString actual;
    try {
        // Turned into text so that a returned object and a thrown error can be held against the
        // same column.
        actual = QString::fromUtf8(
            QJsonDocument(state.readCallableReply("setRecoveryKey", { body, http(status) }))
                .toJson(QJsonDocument::Compact));
    } catch (const AppStateError &error) {
        actual = error.description();
    }
    QCOMPARE(actual, result);
    QCOMPARE(state.cachedIDToken().has_value(), !clearsToken);
    QCOMPARE(capture.contexts(), log);
}

// A sample counts only if the round trip is neither negative nor longer than two seconds, with
// exactly 2.0 still accepted, and the date can be read.
void TestRESTResponses::clockSamples_data()
{
    QTest::addColumn<double>("roundTrip");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("sampled");
    QTest::newRow("quick") << 0.4 << QByteArray("Tue, 14 Jan 2025 09:05:07 GMT") << true;
    QTest::newRow("exactly two seconds") << 2.0 << QByteArray("Tue, 14 Jan 2025 09:05:07 GMT") << true;
    QTest::newRow("slower") << 2.1 << QByteArray("Tue, 14 Jan 2025 09:05:07 GMT") << false;
    QTest::newRow("clock went back") << -0.1 << QByteArray("Tue, 14 Jan 2025 09:05:07 GMT") << false;
    QTest::newRow("unreadable date") << 0.4 << QByteArray("yesterday") << false;
}

void TestRESTResponses::clockSamples()
{
    QFETCH(double, roundTrip);
    QFETCH(QByteArray, date);
    QFETCH(bool, sampled);
    TestDevice device;
    AppState state(device.environment());
    // The offset is static, so a value left by an earlier row would pass for a fresh sample.
    KivoClock::reset();
    const double server = 1736845507; // Tue, 14 Jan 2025 09:05:07 GMT
    // Puts the local clock about 100 seconds behind the server.
    const double sentAt = server - 100;
    // The server's date is matched with the middle of the round trip. For 0.4 seconds that is
    // sentAt + 0.2, giving an offset of 99.8; for 2.0 seconds it is 99. Status 500 shows that a
    // failed reply still gives a usable sample.
    state.recordServerClockSample(http(500, { { "Date", date } }), sentAt, sentAt + roundTrip);
    if (sampled)
        QCOMPARE(KivoClock::offset(), server - (sentAt + roundTrip / 2));
    else
        QCOMPARE(KivoClock::offset(), 0.0);
    KivoClock::reset();
}

void TestRESTResponses::plainHTTPToAnotherMachineIsRefused()
{
    TestDevice device;
    AppState state(device.environment());
    HttpRequest request;
    request.url = QUrl("http://example.org/v1/token");
    try {
        // awaitTask passes on what the task throws, so QFAIL is reached only if the request
        // finished without being refused.
        awaitTask(state.perform(request));
        QFAIL("sent");
    } catch (const NetworkError &error) {
        QCOMPARE(error.code(), NetworkError::Code::insecureConnectionRefused);
    }
}

QTEST_GUILESS_MAIN(TestRESTResponses)
#include "tst_restresponses.moc"
