// Sign-up, sign-in and password reset of kivo-backend's identity service.
#include "tests/backend/BackendTestHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace BackendTest;

// Runs a backend process and drives its account calls over HTTP: sign-up, sign-in, password reset
// and the refusals around them. A table of raw request bodies checks single calls for status,
// error message and reply shape, while the other tests chain calls and follow an account through
// several states. One process serves all tests, so an address that must be new is used for one
// account only, and m_takenEmail is the account known to exist. Tests that need time to pass shift
// the backend's clock and set it back to zero, because the offset would carry over into later
// tests.
class IdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void signUpCreatesTheAccountDocument();
    void emailIsCaseInsensitive();
    void repeatedFailuresLockTheAccountForAWhile();
    void disabledUserCannotSignIn();
    void passwordResetEndsOldSessions();
    void resetCodesAreSingleUseAndExpire();
    void resetCodeStaysOutOfStoredFiles();

private:
    BackendProcess m_backend;
    // Signed up in initTestCase(). The literal copies of this address in requests_data() have to
    // match it.
    const QString m_takenEmail = QStringLiteral("taken@example.com");
};

// Runs before the data function, so the address is taken and the API key known when the rows are
// built.
void IdentityTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    QVERIFY(m_backend.signUp(m_takenEmail).isValid());
}

// Rows hold the raw bytes of the body. The explicit QByteArray is needed: a plain literal streamed
// into a row becomes a QString, which does not fit the column's type. The addresses expected to
// sign up, new and x3, stand in one row each, since a second sign-up would answer EMAIL_EXISTS.
void IdentityTest::requests_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // empty for a success

    const QString key = m_backend.apiKey();
    const QByteArray newAccount
        = R"({"email":"new@example.com","password":"secret1","returnSecureToken":true})";
    QTest::newRow("sign-up") << "accounts:signUp" << newAccount << key << 200 << "";
    QTest::newRow("sign-up, address taken")
        << "accounts:signUp" << QByteArray(R"({"email":"taken@example.com","password":"secret12"})") << key
        << 400 << "EMAIL_EXISTS";
    QTest::newRow("sign-up, not an address")
        << "accounts:signUp" << QByteArray(R"({"email":"not-an-address","password":"secret12"})") << key
        << 400 << "INVALID_EMAIL";
    QTest::newRow("sign-up, no address")
        << "accounts:signUp" << QByteArray(R"({"password":"secret12"})") << key << 400 << "MISSING_EMAIL";
    QTest::newRow("sign-up, no password") << "accounts:signUp" << QByteArray(R"({"email":"x1@example.com"})")
                                          << key << 400 << "MISSING_PASSWORD";
    QTest::newRow("sign-up, empty password")
        << "accounts:signUp" << QByteArray(R"({"email":"x1@example.com","password":""})") << key << 400
        << "MISSING_PASSWORD";
    QTest::newRow("sign-up, five characters")
        << "accounts:signUp" << QByteArray(R"({"email":"x2@example.com","password":"12345"})") << key << 400
        << "WEAK_PASSWORD : Password should be at least 6 characters";
    // Six characters make twelve bytes in UTF-8. The row sits exactly on the minimum counted in
    // characters and shows that text beyond ASCII is accepted.
    QTest::newRow("sign-up, six characters of two bytes each")
        << "accounts:signUp" << QByteArray(R"({"email":"x3@example.com","password":"éééééé"})") << key << 200
        << "";
    QTest::newRow("sign-up, address not a text")
        << "accounts:signUp" << QByteArray(R"({"email":5,"password":"secret12"})") << key << 400
        << "INVALID_ARGUMENT : Invalid value at 'email', a string is expected";
    QTest::newRow("sign-up, wrong key")
        << "accounts:signUp" << QByteArray(R"({"email":"x4@example.com","password":"secret12"})") << "wrong"
        << 400 << "API_KEY_INVALID : API key not valid. Please pass a valid API key.";
    // A null QString makes requests() leave the key parameter out of the URL altogether; an empty
    // one would send it without a value.
    QTest::newRow("sign-up, no key") << "accounts:signUp"
                                     << QByteArray(R"({"email":"x4@example.com","password":"secret12"})")
                                     << QString() << 403
                                     << "API_KEY_INVALID : The request is missing a valid API key.";
    // The password has to be the one signUp() used for m_takenEmail, so it must change along with
    // that helper's default. The two raw strings join into one JSON body.
    QTest::newRow("sign-in") << "accounts:signInWithPassword"
                             << QByteArray(
                                    R"({"email":"taken@example.com","password":"correct horse battery",)"
                                    R"("returnSecureToken":true})")
                             << key << 200 << "";
    // One failed sign-in on the shared account stays below the five that lock it.
    QTest::newRow("sign-in, wrong password")
        << "accounts:signInWithPassword"
        << QByteArray(R"({"email":"taken@example.com","password":"wrong one"})") << key << 400
        << "INVALID_LOGIN_CREDENTIALS";
    // Same answer as for a wrong password, so a caller cannot tell from it which addresses have an
    // account.
    QTest::newRow("sign-in, unknown address")
        << "accounts:signInWithPassword"
        << QByteArray(R"({"email":"nobody@example.com","password":"whatever"})") << key << 400
        << "INVALID_LOGIN_CREDENTIALS";
    QTest::newRow("sign-in, no password")
        << "accounts:signInWithPassword" << QByteArray(R"({"email":"taken@example.com"})") << key << 400
        << "MISSING_PASSWORD";
    QTest::newRow("reset, known address")
        << "accounts:sendOobCode"
        << QByteArray(R"({"requestType":"PASSWORD_RESET","email":"taken@example.com"})") << key << 200 << "";
    QTest::newRow("reset, unknown address answers alike")
        << "accounts:sendOobCode"
        << QByteArray(R"({"requestType":"PASSWORD_RESET","email":"nobody@example.com"})") << key << 200 << "";
    QTest::newRow("reset, other request type")
        << "accounts:sendOobCode"
        << QByteArray(R"({"requestType":"VERIFY_EMAIL","email":"taken@example.com"})") << key << 400
        << "INVALID_REQ_TYPE : Only PASSWORD_RESET is supported";
    QTest::newRow("reset completion, unknown code")
        << "accounts:resetPassword" << QByteArray(R"({"oobCode":"nope","newPassword":"another1"})") << key
        << 400 << "INVALID_OOB_CODE";
    QTest::newRow("unknown method") << "accounts:lookup" << QByteArray("{}") << key << 404
                                    << "NOT_FOUND : Unknown identity method";
}

// Sends one row and checks it along one of two paths. A failure must repeat the HTTP status inside
// the error object and match the message in full, including any text after the colon. A success
// must echo the address and, apart from reset requests, carry tokens.
void IdentityTest::requests()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, key);
    QFETCH(int, status);
    QFETCH(QString, message);

    const QString path
        = QStringLiteral("/identity/v1/") + method + (key.isNull() ? QString() : "?key=" + key);
    const auto reply = m_backend.request("POST", path, body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.header("Date").isEmpty());
    if (status != 200) {
        const QJsonObject error = reply.json.value("error").toObject();
        QCOMPARE(error.value("code").toInt(), status);
        QCOMPARE(error.value("message").toString(), message);
        QVERIFY(error.value("errors").isArray());
        return;
    }
    // Compared as sent, which works because the rows with status 200 use lower-case addresses;
    // sign-up answers in lower case.
    const QString email = QJsonDocument::fromJson(body).object().value("email").toString();
    QCOMPARE(reply.json.value("email").toString(), email);
    if (method == QLatin1String("accounts:sendOobCode"))
        return;
    // Leaves out +, / and =, so tokens that match can go into a URL without escaping.
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    QVERIFY(urlSafe.match(reply.json.value("idToken").toString()).hasMatch());
    QVERIFY(urlSafe.match(reply.json.value("refreshToken").toString()).hasMatch());
    QVERIFY(!reply.json.value("localId").toString().isEmpty());
    // The lifetime is a string, not a number. toString() would turn a number into an empty string,
    // so the type is checked first to make that failure plain.
    QVERIFY(reply.json.value("expiresIn").isString());
    QCOMPARE(reply.json.value("expiresIn").toString(), QStringLiteral("3600"));
}

void IdentityTest::signUpCreatesTheAccountDocument()
{
    const auto account = m_backend.signUp(uniqueEmail());
    QVERIFY(account.isValid());
    const auto document = m_backend.getDocument("users/" + account.localId, account.idToken);
    QCOMPARE(document.status, 200);
    const QJsonObject fields = document.json.value("fields").toObject();
    QCOMPARE(fields.value("email").toObject().value("stringValue").toString(), account.email);
    // The default of true makes a missing field fail: it would read as true where false is
    // expected.
    QCOMPARE(fields.value("hasWrappedVaultKey").toObject().value("booleanValue").toBool(true), false);
    QVERIFY(!fields.contains("wrappedVaultKey"));
    QVERIFY(document.json.value("name").toString().endsWith("/documents/users/" + account.localId));
}

// Sign-up returns the address in lower case, a sign-in in capitals finds the same localId, and a
// second sign-up that differs only in case is refused.
void IdentityTest::emailIsCaseInsensitive()
{
    const auto account = m_backend.signUp(QStringLiteral("Mixed.Case@Example.com"));
    QVERIFY(account.isValid());
    QCOMPARE(account.email, QStringLiteral("mixed.case@example.com"));
    QCOMPARE(m_backend.signIn(QStringLiteral("MIXED.CASE@EXAMPLE.COM")).localId, account.localId);
    QCOMPARE(m_backend.signUp(QStringLiteral("mixed.CASE@example.com")).isValid(), false);
}

void IdentityTest::repeatedFailuresLockTheAccountForAWhile()
{
    const QString email = uniqueEmail();
    QVERIFY(m_backend.signUp(email).isValid());
    const QJsonObject wrong { { "email", email }, { "password", "not my password" } };
    for (int attempt = 0; attempt < 5; ++attempt)
        QCOMPARE(errorMessage(m_backend.identity("accounts:signInWithPassword", wrong)),
            "INVALID_LOGIN_CREDENTIALS");

    // The right password this time, after five wrong ones, so only the lock can be the reason for
    // the refusal.
    const auto locked = m_backend.identity(
        "accounts:signInWithPassword", { { "email", email }, { "password", "correct horse battery" } });
    QCOMPARE(locked.status, 400);
    QVERIFY(errorMessage(locked).startsWith("TOO_MANY_ATTEMPTS_TRY_LATER : "));
    // Other accounts are not affected.
    QVERIFY(m_backend.signIn(m_takenEmail).isValid());

    // 16 minutes, 960 seconds, are enough for the lock to lapse by itself, with no reset or other
    // step in between.
    QVERIFY(m_backend.setClockOffset(16 * 60));
    QVERIFY(m_backend.signIn(email).isValid());
    QVERIFY(m_backend.setClockOffset(0));
}

// The password is right both times, so the disabled state alone decides. Enabling the user again
// must leave the old password working.
void IdentityTest::disabledUserCannotSignIn()
{
    const auto account = m_backend.signUp(uniqueEmail());
    QVERIFY(m_backend.disableUser(account.localId));
    const auto reply = m_backend.identity(
        "accounts:signInWithPassword", { { "email", account.email }, { "password", account.password } });
    QCOMPARE(reply.status, 400);
    QVERIFY(errorMessage(reply).startsWith("USER_DISABLED"));
    QVERIFY(m_backend.disableUser(account.localId, false));
    QVERIFY(m_backend.signIn(account.email).isValid());
}

// Walks one code through a check, a refused weak password and the real reset. That the third call
// succeeds shows that the first two did not use the code up.
void IdentityTest::passwordResetEndsOldSessions()
{
    const auto account = m_backend.signUp(uniqueEmail());
    QCOMPARE(m_backend
                 .identity("accounts:sendOobCode",
                     { { "requestType", "PASSWORD_RESET" }, { "email", account.email } })
                 .status,
        200);
    const QString code = m_backend.passwordResetCode(account.email);
    QVERIFY(!code.isEmpty());
    // The operator reads the code on the server's console.
    QVERIFY(m_backend.standardOutput().contains(code.toUtf8()));

    // Checking a code without a new password leaves it usable.
    const auto check = m_backend.identity("accounts:resetPassword", { { "oobCode", code } });
    QCOMPARE(check.status, 200);
    QCOMPARE(check.json.value("email").toString(), account.email);

    const auto weak
        = m_backend.identity("accounts:resetPassword", { { "oobCode", code }, { "newPassword", "123" } });
    QCOMPARE(errorMessage(weak), "WEAK_PASSWORD : Password should be at least 6 characters");

    const auto reset = m_backend.identity(
        "accounts:resetPassword", { { "oobCode", code }, { "newPassword", "a new password" } });
    QCOMPARE(reset.status, 200);
    QCOMPARE(reset.json.value("requestType").toString(), "PASSWORD_RESET");

    // The reset cuts off what was issued before it: the old password, the refresh token and the ID
    // token, the last one although its 3600 seconds are not over.
    QVERIFY(!m_backend.signIn(account.email, account.password).isValid());
    QVERIFY(m_backend.signIn(account.email, "a new password").isValid());
    QCOMPARE(errorMessage(m_backend.refresh(account.refreshToken)), "TOKEN_EXPIRED");
    QCOMPARE(m_backend.getDocument("users/" + account.localId, account.idToken).status, 401);
}

void IdentityTest::resetCodesAreSingleUseAndExpire()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QJsonObject request { { "requestType", "PASSWORD_RESET" }, { "email", account.email } };
    QCOMPARE(m_backend.identity("accounts:sendOobCode", request).status, 200);
    const QString first = m_backend.passwordResetCode(account.email);
    QCOMPARE(
        m_backend
            .identity("accounts:resetPassword", { { "oobCode", first }, { "newPassword", "password two" } })
            .status,
        200);
    QCOMPARE(errorMessage(m_backend.identity(
                 "accounts:resetPassword", { { "oobCode", first }, { "newPassword", "password three" } })),
        "INVALID_OOB_CODE");

    QCOMPARE(m_backend.identity("accounts:sendOobCode", request).status, 200);
    const QString second = m_backend.passwordResetCode(account.email);
    QVERIFY(second != first);
    // 61 minutes, 3660 seconds, lie past the lifetime of the second code, which has not been used
    // yet, so the answer differs from that for a spent one.
    QVERIFY(m_backend.setClockOffset(61 * 60));
    const auto late = m_backend.identity(
        "accounts:resetPassword", { { "oobCode", second }, { "newPassword", "password four" } });
    // Set back before the checks: a failing one returns from the test at once and would leave the
    // clock shifted.
    QVERIFY(m_backend.setClockOffset(0));
    QCOMPARE(errorMessage(late), "EXPIRED_OOB_CODE");
    QVERIFY(m_backend.signIn(account.email, "password two").isValid());
}

// Searches the raw bytes of the files in the data directory for three secrets while they are still
// valid. A hash of them passes, plain text does not. The code does go to standard output, so
// writing that output to a file in this directory would break the test.
void IdentityTest::resetCodeStaysOutOfStoredFiles()
{
    const auto account = m_backend.signUp(uniqueEmail());
    QCOMPARE(m_backend
                 .identity("accounts:sendOobCode",
                     { { "requestType", "PASSWORD_RESET" }, { "email", account.email } })
                 .status,
        200);
    const QByteArray code = m_backend.passwordResetCode(account.email).toUtf8();
    QVERIFY(!code.isEmpty());
    QDirIterator files(m_backend.dataDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(code), qPrintable(file.fileName()));
        QVERIFY2(!content.contains(account.refreshToken.toUtf8()), qPrintable(file.fileName()));
        QVERIFY2(!content.contains(account.password.toUtf8()), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_backend_identity.moc"
