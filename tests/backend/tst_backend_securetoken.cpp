// ID-token refresh: the secure-token service's replies and failure codes.
#include "tests/backend/BackendTestHelpers.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <thread>

using namespace BackendTest;

// Trades refresh tokens for ID tokens at the backend's secure-token endpoint and checks replies,
// error messages and expiry. initTestCase starts the backend and signs up m_account, whose refresh
// token most tests use again and again. It has to stay valid, so accountChanges signs up a new
// account for each row before revoking, disabling or deleting it. The lifetime test changes
// backend-wide settings and puts them back before it compares anything.
class SecureTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failures_data();
    void failures();
    void refreshAnswersANewIdToken();
    void jsonBodyIsAcceptedToo();
    void overlappingRefreshesBothSucceed();
    void accountChanges_data();
    void accountChanges();
    void refreshTokensAreStoredOnlyAsDigests();
    void shortIdTokenLifetime();

private:
    BackendProcess m_backend;
    BackendProcess::Account m_account;
};

void SecureTokenTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    m_account = m_backend.signUp(uniqueEmail());
    QVERIFY(m_account.isValid());
}

void SecureTokenTest::failures_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // The API key can be read here because Qt Test runs initTestCase before any data function.
    const QString key = m_backend.apiKey();
    QTest::newRow("no grant type") << QByteArray("refresh_token=abc") << key << 400 << "MISSING_GRANT_TYPE";
    QTest::newRow("other grant type")
        << QByteArray("grant_type=password&refresh_token=abc") << key << 400 << "INVALID_GRANT_TYPE";
    QTest::newRow("no refresh token")
        << QByteArray("grant_type=refresh_token") << key << 400 << "MISSING_REFRESH_TOKEN";
    // Any string that was never issued gets the same answer, whatever its shape; the next row has
    // the two dot-separated parts of a real token.
    QTest::newRow("made-up token") << QByteArray("grant_type=refresh_token&refresh_token=made-up") << key
                                   << 400 << "INVALID_REFRESH_TOKEN";
    QTest::newRow("made-up token shaped like ours")
        << QByteArray("grant_type=refresh_token&refresh_token=AbCdEfGhIjKlMnOpQrStUvWxYz12.c2VjcmV0") << key
        << 400 << "INVALID_REFRESH_TOKEN";
    // The refresh token is bad as well, yet the expected message is about the key, so the key has
    // to be checked first.
    QTest::newRow("wrong key") << QByteArray("grant_type=refresh_token&refresh_token=abc") << "wrong" << 400
                               << "API_KEY_INVALID : API key not valid. Please pass a valid API key.";
}

void SecureTokenTest::failures()
{
    QFETCH(QByteArray, form);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The API key travels in the query string, the grant in the form body.
    const auto reply = m_backend.request("POST", "/securetoken/v1/token?key=" + key, form,
        { { "Content-Type", "application/x-www-form-urlencoded" } });
    QCOMPARE(reply.status, status);
    QCOMPARE(errorMessage(reply), message);
    // The error body repeats the HTTP status as a number.
    QCOMPARE(reply.json.value("error").toObject().value("code").toInt(), status);
}

// Besides the reply's fields, this checks that the new ID token really opens the user's document.
void SecureTokenTest::refreshAnswersANewIdToken()
{
    const auto reply = m_backend.refresh(m_account.refreshToken);
    QCOMPARE(reply.status, 200);
    const QString idToken = reply.json.value("id_token").toString();
    QVERIFY(!idToken.isEmpty());
    // Both names carry the same token.
    QCOMPARE(reply.json.value("access_token").toString(), idToken);
    // The refresh token comes back unchanged, so a client may go on using the one it has.
    QCOMPARE(reply.json.value("refresh_token").toString(), m_account.refreshToken);
    QCOMPARE(reply.json.value("user_id").toString(), m_account.localId);
    // The lifetime is sent as text, "3600", not as a JSON number. toString() on a number would
    // give an empty string, so this check names the cause first.
    QVERIFY(reply.json.value("expires_in").isString());
    QCOMPARE(reply.json.value("expires_in").toString(), QStringLiteral("3600"));
    QCOMPARE(reply.json.value("token_type").toString(), QStringLiteral("Bearer"));
    QCOMPARE(m_backend.getDocument("users/" + m_account.localId, idToken).status, 200);
}

// The same endpoint takes the grant as a JSON object instead of a form.
void SecureTokenTest::jsonBodyIsAcceptedToo()
{
    const auto reply = m_backend.postJson("/securetoken/v1/token?key=" + m_backend.apiKey(),
        { { "grant_type", "refresh_token" }, { "refresh_token", m_account.refreshToken } });
    QCOMPARE(reply.status, 200);
}

void SecureTokenTest::overlappingRefreshesBothSucceed()
{
    // Tokens are not rotated: two devices' (or two tasks') refreshes may overlap.
    std::vector<int> statuses(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < statuses.size(); ++i)
        threads.emplace_back([&, i] { statuses[i] = m_backend.refresh(m_account.refreshToken).status; });
    for (auto &thread : threads)
        thread.join();
    // Compared here and not inside the threads, because a failing QCOMPARE only returns from the
    // function it stands in.
    for (const int status : statuses)
        QCOMPARE(status, 200);
}

void SecureTokenTest::accountChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("revoked") << "revoke"
                             << "TOKEN_EXPIRED";
    QTest::newRow("disabled") << "disable"
                              << "USER_DISABLED";
    QTest::newRow("deleted") << "delete"
                             << "USER_NOT_FOUND";
}

void SecureTokenTest::accountChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    const auto account = m_backend.signUp(uniqueEmail());
    // Shows that the token works before the change, so the failure below can only come from the
    // change.
    QCOMPARE(m_backend.refresh(account.refreshToken).status, 200);
    if (change == "revoke")
        QVERIFY(m_backend.revokeUser(account.localId));
    else if (change == "disable")
        QVERIFY(m_backend.disableUser(account.localId));
    else
        QVERIFY(m_backend.deleteUser(account.localId));

    const auto reply = m_backend.refresh(account.refreshToken);
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorMessage(reply), message);
    // The ID tokens already handed out stop working as well.
    QCOMPARE(m_backend.getDocument("users/" + account.localId, account.idToken).status, 401);
}

// Searches the files the backend has written for the secret part of a refresh token that is in
// use.
void SecureTokenTest::refreshTokensAreStoredOnlyAsDigests()
{
    // Without the Subdirectories flag only files directly inside the data directory are visited.
    QDirIterator files(m_backend.dataDirectory(), QDir::Files);
    int checked = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Takes everything after the first dot: "abc.def" gives "def". The part before the dot is
        // not searched for.
        const QByteArray secret = m_account.refreshToken.section('.', 1).toUtf8();
        QVERIFY2(!file.readAll().contains(secret), qPrintable(file.fileName()));
        ++checked;
    }
    // Without a minimum, an empty directory would pass with nothing looked at.
    QVERIFY(checked >= 2);
}

void SecureTokenTest::shortIdTokenLifetime()
{
    // Both tokens below are issued while the lifetime is 30 seconds, one by signing in and one by
    // refreshing.
    QVERIFY(m_backend.setIdTokenLifetime(30));
    const auto account = m_backend.signIn(m_account.email);
    const auto refreshed = m_backend.refresh(m_account.refreshToken);
    // Restored before the first comparison, since a failing QCOMPARE leaves the function at once
    // and would keep the short lifetime in place.
    QVERIFY(m_backend.setIdTokenLifetime(3600));
    QCOMPARE(refreshed.json.value("expires_in").toString(), QStringLiteral("30"));
    QCOMPARE(m_backend.getDocument("users/" + account.localId, account.idToken).status, 200);

    // Moves the backend's clock to 31 seconds ahead, just past the 30-second lifetime, so the test
    // need not wait.
    QVERIFY(m_backend.setClockOffset(31));
    const int afterExpiry = m_backend.getDocument("users/" + account.localId, account.idToken).status;
    const int refreshedAfterExpiry
        = m_backend.getDocument("users/" + account.localId, refreshed.json.value("id_token").toString())
              .status;
    // The statuses were saved in variables so that the clock is set right again before they are
    // compared.
    QVERIFY(m_backend.setClockOffset(0));
    QCOMPARE(afterExpiry, 401);
    QCOMPARE(refreshedAfterExpiry, 401);
}

QTEST_GUILESS_MAIN(SecureTokenTest)
#include "tst_backend_securetoken.moc"
