// The backend client against a real kivo-backend on loopback.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/NetworkError.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/LogCapture.h"
#include "tests/Kivo/support/TestEnvironment.h"
#include "tests/support/BackendProcess.h"

#include "core/PasswordCrypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QtTest>

namespace {
// Turns an exception into short text that tests can compare. The general handler stands last
// because the first matching one wins. The pointer must not be null, and an exception outside
// std::exception would pass through.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppStateError &appError) {
        return appError.description();
    } catch (const NetworkError &networkError) {
        return "NetworkError." + NetworkError::codeName(networkError.code());
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
}

// Runs the task to its end and reduces the outcome to text: "ok" on success, with the result
// dropped, otherwise what describe() makes of the exception. Tests can thus compare failures with
// plain strings.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (...) {
        return describe(std::current_exception());
    }
}

// Asks for an ID token in a background task; `failure` says how it ended
// ("ok" on success). The task keeps its body, and so these references, alive.
std::shared_ptr<AsyncTask> startTokenRequest(AppState &state, const AuthSession &session, QString &failure)
{
    // Everything is captured by reference, so the state, the session and the string must outlive
    // the task. Callers keep them as locals and wait for the string to be filled before they
    // return.
    auto body = [&state, &session, &failure]() -> QCoro::Task<void> {
        try {
            co_await state.validIDToken(session);
            failure = "ok";
        } catch (...) {
            failure = describe(std::current_exception());
        }
    };
    return AsyncTask::spawn(body);
}
} // namespace

// One server process is shared by all tests, so isolation comes from elsewhere: each test has its
// own device and works with a fresh email address, and cleanup() undoes the faults and clock
// changes. Faults are queued on the server by path; the state under test then meets them through
// its normal requests.
class TestBackendClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void signsUpThroughTheIdentityService();
    void tokenIsRefreshedOnlyInsideTheMargin();
    void refreshSavesANewRefreshTokenOfTheCurrentUser();
    void endedSessionsAreClassified_data();
    void endedSessionsAreClassified();
    void unauthorizedReplyClearsTheCachedToken();
    void dateHeaderMovesTheClock();
    void slowReplyIsNotSampled();
    void listsEveryPage();
    void repeatedPageTokenEndsTheListing_data();
    void repeatedPageTokenEndsTheListing();
    void patchesAndDeletesDocuments();
    void callableErrors_data();
    void callableErrors();
    void callableResult();
    void serverBusyReplies_data();
    void serverBusyReplies();
    void unansweredRequestTimesOut();
    void overallLimitEndsAnUnansweredRequest();
    void cancelledRequestIsSilent();

private:
    BackendProcess::Account newAccount();
    BackendEndpoints endpoints() const;
    std::unique_ptr<TestDevice> device();

    std::unique_ptr<BackendProcess> m_backend;
};

void TestBackendClient::initTestCase()
{
    // The server listens on loopback, so a proxy configured on the machine must not get in
    // between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_backend = std::make_unique<BackendProcess>();
    // A failure here makes Qt Test skip all test functions, so they need not check that the server
    // is running.
    QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
}

// Runs after each test, failed ones included. The faults and the date skew live in the shared
// server and the clock offset is global to the process, so any of them would otherwise leak into
// the next test.
void TestBackendClient::cleanup()
{
    m_backend->clearFaults();
    m_backend->setDateSkew(0);
    KivoClock::reset();
}

// The address has to be unique because accounts outlive the test that made them. The function
// returns a value, so QVERIFY, which leaves with a bare return, cannot be used; a failed sign-up
// aborts the run instead.
BackendProcess::Account TestBackendClient::newAccount()
{
    auto account = m_backend->signUp(uniqueEmail());
    if (!account.isValid())
        qFatal("sign-up failed");
    return account;
}

BackendEndpoints TestBackendClient::endpoints() const
{
    // Filled by position: the order must follow the members of the struct, since two swapped
    // values of the same type would still compile.
    return { m_backend->identityBaseUrl(), m_backend->secureTokenBaseUrl(), m_backend->firestoreBaseUrl(),
        m_backend->functionsBaseUrl(), m_backend->projectId(), m_backend->apiKey() };
}

std::unique_ptr<TestDevice> TestBackendClient::device()
{
    auto device = std::make_unique<TestDevice>();
    // Done before a test asks for the environment, so that the state is built with the addresses
    // of the local server.
    device->useBackend(endpoints());
    return device;
}

void TestBackendClient::signsUpThroughTheIdentityService()
{
    auto d = device();
    AppState state(d->environment());
    const QJsonObject body { { "email", uniqueEmail(QStringLiteral("new")) },
        { "password", "a long enough password" }, { "returnSecureToken", true } };
    const auto reply
        = IdentityAuthResponse::decode(awaitTask(state.identityRequest("accounts:signUp", body)));
    QVERIFY(!reply.localID.isEmpty());
    // The lifetime arrives as text, not as a number: "3600" seconds, one hour.
    QCOMPARE(reply.expiresIn, std::optional<QString>("3600"));
    // The same body again: the address is now taken, and the server's error code must reach the
    // caller unchanged.
    QCOMPARE(failureOf(state.identityRequest("accounts:signUp", body)), "identity(\"EMAIL_EXISTS\")");
}

void TestBackendClient::tokenIsRefreshedOnlyInsideTheMargin()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const AuthSession session { account.localId, account.email, account.refreshToken };
    const auto first = awaitTask(state.validIDToken(session));
    QVERIFY(!first.idToken.isEmpty());
    QVERIFY(state.cachedIDToken());
    const double expiresAt = state.cachedIDToken()->expiresAt;
    // The expiry is the current time plus the 3600 s lifetime; 5 s of tolerance cover the time the
    // request took.
    QVERIFY(qAbs(expiresAt - (state.now() + 3600)) < 5);

    // Any refresh from here on fails, so a success proves no request was made.
    QVERIFY(m_backend->failNext("/securetoken", 500, R"({"error":{"message":"BOOM"}})", 10));
    // With 121 s left the cached token is still good. At 120 s and at 119 s a refresh is attempted
    // and runs into the injected 500, so the margin is 120 s with its edge included.
    d->scriptedWallClock->push_back(expiresAt - 121);
    QCOMPARE(awaitTask(state.validIDToken(session)).idToken, first.idToken);
    d->scriptedWallClock->push_back(expiresAt - 120);
    QCOMPARE(failureOf(state.validIDToken(session)), "serverUnavailable(500)");
    d->scriptedWallClock->push_back(expiresAt - 119);
    QCOMPARE(failureOf(state.validIDToken(session)), "serverUnavailable(500)");

    // A token of another user is never used.
    m_backend->clearFaults();
    // With 3000 s left, this token is far outside the 120 s margin, so its age is no reason to
    // refresh. Only the differing user id is.
    state.setCachedIDToken(AppState::CachedIDToken { "someone-else", "foreign", state.now() + 3000 });
    const auto refreshed = awaitTask(state.validIDToken(session));
    QVERIFY(refreshed.idToken != "foreign");
    QCOMPARE(state.cachedIDToken()->userID, account.localId);
}

void TestBackendClient::refreshSavesANewRefreshTokenOfTheCurrentUser()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const auto signedIn = m_backend->signIn(account.email); // a second refresh token of the same user
    const AuthSession current { account.localId, account.email, account.refreshToken };

    // The reply carries the refresh token it was given; nothing to save.
    state.setCurrentSession(current);
    awaitTask(state.validIDToken(current));
    QCOMPARE(state.currentSession(), std::optional(current));
    // Nothing was saved, so loading throws. This also shows that setting the current session does
    // not write it to the store by itself.
    QVERIFY_THROWS_EXCEPTION(KeychainError, state.localSessionStore().load());

    // A reply naming the current user with a session that differs from the one asked
    // for is saved and becomes current.
    state.setCachedIDToken(std::nullopt);
    // The user id is wrong but the refresh token is valid. The server answers with the real id,
    // which matches the current session, so the result combines that id with the newer refresh
    // token.
    const AuthSession asked { "outdated-id", account.email, signedIn.refreshToken };
    const AuthSession refreshed { account.localId, account.email, signedIn.refreshToken };
    const auto result = awaitTask(state.validIDToken(asked));
    QCOMPARE(result.stored, refreshed);
    QCOMPARE(state.currentSession(), std::optional(refreshed));
    QCOMPARE(state.localSessionStore().load(), refreshed);
    // The token is cached under the id from the reply, not under the outdated one that was asked
    // with.
    QCOMPARE(state.cachedIDToken()->userID, account.localId);

    // Without a current session nothing is saved, yet the token is cached and returned.
    state.localSessionStore().clear();
    state.setCurrentSession(std::nullopt);
    state.setCachedIDToken(std::nullopt);
    QVERIFY(!awaitTask(state.validIDToken(asked)).idToken.isEmpty());
    QVERIFY(state.cachedIDToken());
    QVERIFY_THROWS_EXCEPTION(KeychainError, state.localSessionStore().load());
}

void TestBackendClient::endedSessionsAreClassified_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("failure");
    // A revoked token means the user can sign in again, while a deleted and a disabled user are
    // both reported as a gone account.
    QTest::newRow("revoked refresh token") << "revoke"
                                           << "sessionExpired";
    QTest::newRow("deleted user") << "delete"
                                  << "accountGone";
    QTest::newRow("disabled user") << "disable"
                                   << "accountGone";
}

void TestBackendClient::endedSessionsAreClassified()
{
    QFETCH(QString, change);
    QFETCH(QString, failure);
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    // The account is changed on the server after its refresh token was issued. The new state has
    // no cached ID token, so it has to use that refresh token and meets the refusal.
    if (change == "revoke")
        QVERIFY(m_backend->revokeUser(account.localId));
    else if (change == "delete")
        QVERIFY(m_backend->deleteUser(account.localId));
    else
        QVERIFY(m_backend->disableUser(account.localId));
    QCOMPARE(
        failureOf(state.validIDToken({ account.localId, account.email, account.refreshToken })), failure);
}

void TestBackendClient::unauthorizedReplyClearsTheCachedToken()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    // Right user and 3000 s left: by its cache entry this token looks usable, so it would be
    // handed out again unless the 401 removed it.
    state.setCachedIDToken(AppState::CachedIDToken { account.localId, "forged", state.now() + 3000 });
    LogCapture log;
    const QString failure = failureOf(
        state.listProviderDocuments({ "forged", { account.localId, account.email, account.refreshToken } }));
    QVERIFY2(failure.startsWith("remoteError("), qPrintable(failure));
    QCOMPARE(state.cachedIDToken(), std::nullopt);
    // value(0) yields an empty string when nothing was logged, so the check fails cleanly instead
    // of reading past the end.
    QVERIFY(log.contexts().value(0).startsWith("Firestore request failed (401"));
    // The next call obtains a new token and succeeds.
    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    QVERIFY(awaitTask(state.listProviderDocuments(session)).isEmpty());
}

void TestBackendClient::dateHeaderMovesTheClock()
{
    auto d = device();
    AppState state(d->environment());
    // The server now dates its replies 90 s ahead, and the client is expected to take over that
    // difference as its clock offset.
    QVERIFY(m_backend->setDateSkew(90));
    const auto account = newAccount();
    awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    // Date headers have whole seconds.
    QVERIFY2(qAbs(KivoClock::offset() - 90) < 1.6, qPrintable(QString::number(KivoClock::offset())));
}

void TestBackendClient::slowReplyIsNotSampled()
{
    auto d = device();
    AppState state(d->environment());
    QVERIFY(m_backend->setDateSkew(90));
    const auto account = newAccount();
    // The wall clock says the reply took 2.1 s.
    const double now = KivoClock::localNow();
    // The first reading is the start of the request and the second its end. A reply that slow says
    // too little about the server's time, so its date is ignored; had it been used, the offset
    // would be near 90 instead of 0.
    d->scriptedWallClock->assign({ now, now + 2.1 });
    awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    QCOMPARE(KivoClock::offset(), 0.0);
}

void TestBackendClient::listsEveryPage()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    QJsonArray documents;
    QStringList expected;
    for (int i = 0; i < 305; ++i) {
        // Padding to three digits makes the order by name equal the order by number; without it,
        // entry-10 would sort before entry-2 and the comparison with the expected list would fail.
        const QString id = QStringLiteral("entry-%1").arg(i, 3, 10, QLatin1Char('0'));
        expected << id;
        documents.append(QJsonObject { { "path", "providers/" + id },
            { "fields", QJsonObject { { "ciphertext", QJsonObject { { "stringValue", "c-" + id } } } } } });
    }
    // Two documents that cannot become entries, one without ciphertext and one where it is a
    // boolean. The listing must leave them out and not fail. Their names sort behind the 305 good
    // ones.
    documents.append(QJsonObject { { "path", "providers/zz-no-ciphertext" },
        { "fields", QJsonObject { { "visibleOnMac", QJsonObject { { "booleanValue", true } } } } } });
    documents.append(QJsonObject { { "path", "providers/zz-not-text" },
        { "fields", QJsonObject { { "ciphertext", QJsonObject { { "booleanValue", true } } } } } });
    QVERIFY(m_backend->putDocuments(account.localId, documents));

    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    const auto entries = awaitTask(state.listProviderDocuments(session));
    QStringList ids;
    for (const auto &entry : entries)
        ids << entry.id;
    QCOMPARE(ids, expected);
    QCOMPARE(entries.last().ciphertext, QStringLiteral("c-entry-304"));
}

void TestBackendClient::repeatedPageTokenEndsTheListing_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("the same token every page") << QStringList { "t" };
    // An empty token that is present in the reply must not lead to endless requests either.
    QTest::newRow("an empty token every page") << QStringList { "" };
    // Here no page repeats the token of the page just before it (a, b, a, b), so comparing with
    // the previous token alone would not end the listing.
    QTest::newRow("two tokens in turn") << QStringList { "a", "b" };
}

void TestBackendClient::repeatedPageTokenEndsTheListing()
{
    QFETCH(QStringList, tokens);
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));

    // A server that never stops handing out a next page: far more canned pages
    // than any listing may ask for.
    const QString collection = m_backend->documentUrlPath("users/" + account.localId + "/providers");
    for (int page = 0; page < 40; ++page) {
        const QJsonObject document { { "name", collection.mid(1) + QStringLiteral("/e%1").arg(page) },
            { "fields", QJsonObject { { "ciphertext", QJsonObject { { "stringValue", "c" } } } } } };
        // The tokens are handed out in turn: with two of them, page 0 gets a, page 1 gets b and
        // page 2 gets a again.
        const QJsonObject body { { "documents", QJsonArray { document } },
            { "nextPageToken", tokens[page % tokens.size()] } };
        // Each canned reply serves one GET, so the queue holds 40 pages in a row.
        QVERIFY(m_backend->failNext(collection, 200, QJsonDocument(body).toJson(), 1, "GET"));
    }
    // The listing ends with an error; the pages collected so far are not returned as if they were
    // complete.
    QCOMPARE(failureOf(state.listProviderDocuments(session)), QStringLiteral("invalidResponse"));
}

void TestBackendClient::patchesAndDeletesDocuments()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    const QString path = "users/" + account.localId + "/providers/p1";
    QMap<QString, FirestoreWriteValue> fields;
    fields.insert("ciphertext", FirestoreWriteValue::string("secret-box"));
    fields.insert("visibleOnMac", FirestoreWriteValue::boolean(true));
    fields.insert("visibleOnMobile", FirestoreWriteValue::boolean(false));
    // A quarter of a second is exact in binary, so the value can be compared for equality below
    // and shows that fractions of a second survive the trip.
    fields.insert("updatedAt", FirestoreWriteValue::timestamp(1738314307.25));
    awaitTask(state.patchDocument(
        path, session.idToken, fields, { "ciphertext", "visibleOnMac", "visibleOnMobile", "updatedAt" }));
    // Read straight from the server and not through the state, so a write is not checked by the
    // same client code that made it.
    const auto stored = m_backend->getDocument(path, session.idToken);
    QCOMPARE(stored.status, 200);
    const auto document = FirestoreDocument::decode(stored.body);
    QCOMPARE(document.fields.value("ciphertext").stringValue, std::optional<QString>("secret-box"));
    QCOMPARE(document.fields.value("updatedAt").dateValue(), std::optional(1738314307.25));

    // Only the masked field changes.
    QMap<QString, FirestoreWriteValue> pin;
    pin.insert("visibleOnMobile", FirestoreWriteValue::boolean(true));
    awaitTask(state.patchDocument(path, session.idToken, pin, { "visibleOnMobile" }));
    const auto patched = FirestoreDocument::decode(m_backend->getDocument(path, session.idToken).body);
    QCOMPARE(patched.fields.value("visibleOnMobile").booleanValue, std::optional(true));
    // The ciphertext was neither sent nor named in the second patch and must still be there.
    QCOMPARE(patched.fields.value("ciphertext").stringValue, std::optional<QString>("secret-box"));

    awaitTask(state.deleteDocument(path, session.idToken));
    QCOMPARE(m_backend->getDocument(path, session.idToken).status, 404);

    // Another user's document is refused.
    QCOMPARE(failureOf(state.deleteDocument("users/someone-else/providers/p1", session.idToken)).left(17),
        QStringLiteral("permissionDenied("));
}

void TestBackendClient::callableErrors_data()
{
    // An empty "injected" lets the real server answer. "failure" is compared as a prefix, so the
    // first row accepts any message after remoteError.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QByteArray>("injected"); // a reply the server gives instead, "status body"
    QTest::addColumn<QString>("failure");

    QTest::newRow("unknown pairing session")
        << "getPairingSession" << QJsonObject { { "sessionId", "nope" } } << QByteArray() << "remoteError";
    QTest::newRow("internal") << "getPairingSession" << QJsonObject { { "sessionId", "x" } }
                              << QByteArray(R"(500 {"error":{"status":"INTERNAL","message":"db"}})")
                              << "serverUnavailable(500)";
    QTest::newRow("unavailable") << "getPairingSession" << QJsonObject { { "sessionId", "x" } }
                                 << QByteArray(R"(503 {"error":{"status":"UNAVAILABLE","message":"later"}})")
                                 << "serverUnavailable(503)";
    // For a callable function, 429 becomes a fixed sentence for the user and the server's own
    // "slow" is dropped. A document listing reports the same status as serverUnavailable(429).
    QTest::newRow("resource exhausted")
        << "getPairingSession" << QJsonObject { { "sessionId", "x" } }
        << QByteArray(R"(429 {"error":{"status":"RESOURCE_EXHAUSTED","message":"slow"}})")
        << "remoteError(\"Kivo's server is busy right now. Try again in a moment.\")";
    // The body is not JSON, so the HTTP status alone has to decide what is reported.
    QTest::newRow("failed reply without error object")
        << "getPairingSession" << QJsonObject { { "sessionId", "x" } }
        << QByteArray("502 <html>bad gateway</html>") << "serverUnavailable(502)";
}

void TestBackendClient::callableErrors()
{
    QFETCH(QString, function);
    QFETCH(QJsonObject, payload);
    QFETCH(QByteArray, injected);
    QFETCH(QString, failure);
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    if (!injected.isEmpty()) {
        // Splits at the first blank only: "502 <html>bad gateway</html>" gives status 502 and a
        // body that keeps its own blank. The content type then follows from the first character of
        // the body.
        const int space = int(injected.indexOf(' '));
        const QByteArray body = injected.mid(space + 1);
        QVERIFY(m_backend->failNext("/functions", injected.left(space).toInt(), body, 1, {},
            body.startsWith('{') ? "application/json" : "text/html"));
    }
    QVERIFY(failureOf(state.callFunction(function, payload, session.idToken)).startsWith(failure));
}

void TestBackendClient::callableResult()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    auto session = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    const QByteArray vaultKey = PasswordCrypto::randomBytes(32);
    const QJsonObject payload { { "mode", "setup" },
        { "wrappedVaultKey", PasswordCrypto::wrapVaultKey(vaultKey, "a recovery passphrase 42") },
        { "vaultKeyCheck", PasswordCrypto::vaultKeyCheck(vaultKey) } };
    // The first call has to succeed, since a failure would be thrown out of awaitTask and end the
    // test. The same payload is sent again below, when the key is already configured.
    awaitTask(state.callFunction("setRecoveryKey", payload, session.idToken));
    // A second first device loses the race.
    QCOMPARE(failureOf(state.callFunction("setRecoveryKey", payload, session.idToken)),
        "recoveryAlreadyConfigured");
    // A rejected token clears the cache so that the next call refreshes.
    QCOMPARE(failureOf(state.callFunction("setRecoveryKey", payload, "forged")),
        "remoteError(\"Kivo needed to refresh your sign-in. Try again.\")");
    // The cache held the valid token from the start of this test, not the one that was rejected;
    // it is emptied all the same.
    QCOMPARE(state.cachedIDToken(), std::nullopt);
}

void TestBackendClient::serverBusyReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("503") << 503;
    QTest::newRow("500") << 500;
    QTest::newRow("429") << 429;
}

void TestBackendClient::serverBusyReplies()
{
    QFETCH(int, status);
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    const auto session
        = awaitTask(state.validIDToken({ account.localId, account.email, account.refreshToken }));
    // The body says 503 in every row while the HTTP status varies, so the number in the reported
    // failure must come from the HTTP status.
    QVERIFY(m_backend->failNext(
        "/firestore", status, R"({"error":{"code":503,"message":"busy","status":"UNAVAILABLE"}})"));
    // Created after the sign-in, so it sees just what the listing logs, which must be exactly one
    // entry.
    LogCapture log;
    QCOMPARE(
        failureOf(state.listProviderDocuments(session)), QStringLiteral("serverUnavailable(%1)").arg(status));
    QCOMPARE(log.contexts(), QStringList { QStringLiteral("Server error %1").arg(status) });
}

void TestBackendClient::unansweredRequestTimesOut()
{
    auto d = device();
    // Real seconds, kept short so the test does not have to wait. It is set before the environment
    // is taken, since the state is built from that.
    d->network.resourceTimeout = 0.3; // in place of 60 s
    AppState state(d->environment());
    const auto account = newAccount();
    // The server accepts the request but holds back its answer until releaseHeld().
    QVERIFY(m_backend->holdNext("/securetoken"));
    QCOMPARE(failureOf(state.validIDToken({ account.localId, account.email, account.refreshToken })),
        "NetworkError.timedOut");
    m_backend->releaseHeld();
}

void TestBackendClient::overallLimitEndsAnUnansweredRequest()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    QVERIFY(m_backend->holdNext("/securetoken"));
    QString failure;
    // Named, not a temporary inside the co_await: g++ 12 destroys those twice.
    const AuthSession session { account.localId, account.email, account.refreshToken };
    // Runs in the background because the test itself has to move the simulated time on while the
    // request is pending.
    auto task = startTokenRequest(state, session, failure);
    // Waits until the request has reached the server; from then on the limit is what can end it.
    QTRY_COMPARE(m_backend->heldRequestCount(), 1);
    // Simulated time: at 59.9 s the request must still be pending, and the next 0.1 s completes
    // the 60 s. The test takes far less real time, so the network's own timeout is not what ends
    // the request.
    d->sleeper->advance(59.9);
    QVERIFY(failure.isEmpty());
    d->sleeper->advance(0.1);
    // Polled, because the task may need the event loop to resume after the simulated time has
    // moved.
    QTRY_COMPARE(failure, QStringLiteral("NetworkError.timedOut"));
    m_backend->releaseHeld();
}

void TestBackendClient::cancelledRequestIsSilent()
{
    auto d = device();
    AppState state(d->environment());
    const auto account = newAccount();
    QVERIFY(m_backend->holdNext("/securetoken"));
    QString failure;
    LogCapture log;
    // Named, not a temporary inside the co_await: g++ 12 destroys those twice.
    const AuthSession session { account.localId, account.email, account.refreshToken };
    auto task = startTokenRequest(state, session, failure);
    // Makes sure that the cancellation hits a request already under way and not one that was never
    // sent.
    QTRY_COMPARE(m_backend->heldRequestCount(), 1);
    task->cancel();
    QTRY_COMPARE(failure, QStringLiteral("cancelled"));
    // A cancellation must not pass for a lost connection, or stopping a request would look like
    // being offline.
    QVERIFY(!ErrorMessages::isConnectivityError(std::make_exception_ptr(CancellationError())));
    QVERIFY(log.entries().isEmpty());
    // Lets go of the held request, so that the shared server does not carry it into whatever runs
    // next.
    m_backend->releaseHeld();
}

QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_backendclient.moc"
