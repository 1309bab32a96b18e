// Creating an account, signing in and asking for a password reset: the local
// checks of the typed input, the identity service's refusals, the stored session
// and the cached ID token.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/KeychainError.h"
#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;

// Tests that need an AppState build their own device for it, so what one test stores does not
// reach the next. They share just the backend process.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void credentialChecks_data();
    void credentialChecks();
    void refusedInputSendsNothing();
    void identityRefusals_data();
    void identityRefusals();
    void passwordResetLooksTheSameForAnyAddress();
    void tokenLifetime_data();
    void tokenLifetime();
    void replyWithoutTokenStoresNothing();

private:
    // Shared by the whole run, so accounts made by one test still exist in later ones. Tests that
    // sign up take their address from uniqueEmail() for that reason.
    BackendProcess m_backend;
};

// Qt Test runs this before the other slots and skips them if it fails, so a backend that does not
// start is reported once, with its own error text.
void TestSignIn::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

// The rows also fix the order of the checks: the address is judged before the password, and the
// minimum length applies only when registering.
void TestSignIn::credentialChecks_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QString>("message"); // "" when the input may be sent

    const QString email = QStringLiteral("ana@example.com");
    const QString noEmail = QStringLiteral("Enter your email address.");
    const QString badEmail
        = QStringLiteral("That doesn't look like an email address. Check it and try again.");
    const QString tooShort = QStringLiteral("Choose a password with at least 10 characters.");
    QTest::newRow("empty address") << ""
                                   << "" << false << noEmail;
    // The address is trimmed before the test for emptiness. "secret" has 6 characters and would be
    // refused too when registering, so this row shows that the address message wins.
    QTest::newRow("blank address") << " \n "
                                   << "secret" << true << noEmail;
    QTest::newRow("implausible address before an empty password") << "ana@example"
                                                                  << "" << false << badEmail;
    // Surrounding blanks don't make an address implausible. The 6-character password passes
    // because signing in sets no minimum length.
    QTest::newRow("address with blanks around") << " ana@example.com\n"
                                                << "secret" << false << "";
    QTest::newRow("no password, signing in") << email << "" << false << "Enter your password.";
    QTest::newRow("no password, registering") << email << "" << true << "Choose a password.";
    // Passwords are not trimmed: three spaces count as a typed password when signing in, and as 3
    // of the 10 required characters when registering.
    QTest::newRow("three spaces, signing in") << email << "   " << false << "";
    QTest::newRow("three spaces, registering") << email << "   " << true << tooShort;
    QTest::newRow("9 characters") << email << "123456789" << true << tooShort;
    QTest::newRow("10 characters") << email << "1234567890" << true << "";
    // Each letter is an "e" plus a combining accent, so the string holds 18 code points but 9
    // visible characters. Counting code points or QString::size() would let it through.
    QTest::newRow("9 accented letters of two code points each")
        << email << QString::fromUtf8("e\u0301").repeated(9) << true << tooShort;
    // Ten visible characters are enough, although they consist of 50 code points or 80 UTF-16
    // units.
    QTest::newRow("10 family emoji of five code points each")
        << email << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(10) << true
        << "";
}

void TestSignIn::credentialChecks()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, registering);
    QFETCH(QString, message);
    // An accepted input yields no message at all; value_or turns that into the empty string the
    // table uses.
    QCOMPARE(AppState::validateCredentials(email, password, registering).value_or(QString()), message);
}

// With endpoints that can't be reached, a request that did go out would fail and change the
// outcome. The exact local messages and isOffline() staying false show that the check stopped it
// first.
void TestSignIn::refusedInputSendsNothing()
{
    TestDevice device;
    device.useBackend(unreachableEndpoints(m_backend));
    auto state = launch(device);
    // Set beforehand to see that a refused attempt clears the older note, so that note and error
    // don't stand side by side.
    state->setInfoMessage(QStringLiteral("An earlier note."));
    awaitTask(state->createAccount(QStringLiteral("ana@example.com"), QStringLiteral("short")));
    QCOMPARE(state->errorMessage(), QStringLiteral("Choose a password with at least 10 characters."));
    QCOMPARE(state->infoMessage(), std::nullopt);
    QVERIFY(!state->isOffline());
    // Two spaces are an empty address after trimming. The reset has its own wording here, not the
    // "Enter your email address." of validateCredentials.
    awaitTask(state->sendPasswordReset(QStringLiteral("  ")));
    QCOMPARE(state->errorMessage(),
        QStringLiteral("Enter your email address above, then ask for the reset link again."));
    QCOMPARE(state->phase(), Phase::signedOut);
}

void TestSignIn::identityRefusals_data()
{
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password")
        << false << "not the password"
        << "That email and password don't match. Check them and try again, or reset "
           "your password.";
    // The password is the one the existing account was made with. Registering is refused all the
    // same and does not turn into a sign-in.
    QTest::newRow("address in use")
        << true << password
        << "There's already a Kivo account for this email. Sign in instead, or reset "
           "your password if you forgot it.";
}

void TestSignIn::identityRefusals()
{
    QFETCH(bool, registering);
    QFETCH(QString, password);
    QFETCH(QString, message);
    const QString email = uniqueEmail();
    // The fetched column is also called password and hides the kit's constant, hence the qualified
    // name. The account must exist first: both rows depend on it, one for a mismatch and one for
    // an address in use.
    QVERIFY(m_backend.signUp(email, SessionTest::password).isValid());
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    if (registering)
        awaitTask(state->createAccount(email, password));
    else
        awaitTask(state->signIn(email, password));
    QCOMPARE(state->errorMessage(), message);
    QCOMPARE(state->phase(), Phase::signedOut);
    QCOMPARE(state->currentSession(), std::nullopt);
    // Loading throws when the keyring holds no session, so this proves that the refusal left
    // nothing behind for the next launch.
    QVERIFY_THROWS_EXCEPTION(KeychainError, LocalSessionStore(KeychainStore(device->keychainService)).load());
}

// The visible answer must not reveal whether an address has an account, so both addresses have to
// give the same text and no error.
void TestSignIn::passwordResetLooksTheSameForAnyAddress()
{
    const QString known = uniqueEmail();
    QVERIFY(m_backend.signUp(known, password).isValid());
    const QString unknown = uniqueEmail();
    auto device = makeDevice(m_backend);
    auto state = launch(*device);
    for (const QString &address : { known, unknown }) {
        // Set again in each round, so that each request has to clear an old error itself.
        state->setErrorMessage(QStringLiteral("An earlier failure."));
        // The address is sent with blanks around it, while the expected note quotes it without
        // them: trimming happens before the text is built.
        awaitTask(state->sendPasswordReset(QStringLiteral(" ") + address + QStringLiteral("\n")));
        QCOMPARE(state->errorMessage(), std::nullopt);
        QCOMPARE(state->infoMessage(),
            QStringLiteral("Check your inbox. If there's a Kivo account for ") + address
                + QStringLiteral(
                    ", we've sent a link to reset your password. It can take a minute, and it may land "
                    "in spam. Your entries stay safe: a new password doesn't change your recovery "
                    "passphrase."));
    }
    // The equal wording hides no missing mail: for the known address the backend really did issue
    // a code.
    QVERIFY(!m_backend.passwordResetCode(known).isEmpty());
}

// The lifetime arrives as text. When it is missing or not a number, 3600 seconds are assumed and
// the sign-in goes on.
void TestSignIn::tokenLifetime_data()
{
    QTest::addColumn<QString>("expiresIn"); // "<none>" for a reply without it
    QTest::addColumn<double>("lifetime");
    QTest::newRow("3600") << "3600" << 3600.0;
    QTest::newRow("120") << "120" << 120.0;
    QTest::newRow("missing") << "<none>" << 3600.0;
    QTest::newRow("not a number") << "soon" << 3600.0;
}

void TestSignIn::tokenLifetime()
{
    QFETCH(QString, expiresIn);
    QFETCH(double, lifetime);
    TestDevice device;
    AppState state(device.environment());
    // Scripts the wall clock at 5000, which makes the expected expiry exact: the row "120" must
    // end at 5000 + 120 = 5120, and "soon" at 8600.
    device.scriptedWallClock->push_back(5000);
    IdentityAuthResponse reply { QStringLiteral("id-token"), QStringLiteral(" ana@example.com\n"),
        QStringLiteral("refresh"), QStringLiteral("user-1"),
        expiresIn == QLatin1String("<none>") ? std::nullopt : std::optional(expiresIn) };
    const RefreshedAuthSession session = state.applyIdentityResponse(reply);
    const AuthSession stored { QStringLiteral("user-1"), QStringLiteral("ana@example.com"),
        QStringLiteral("refresh") };
    QCOMPARE(session.stored, stored);
    QCOMPARE(session.idToken, QStringLiteral("id-token"));
    QCOMPARE(state.currentSession(), stored);
    // Read through a separate store on the same keyring service, so the session must have been
    // written and not just kept in memory.
    QCOMPARE(LocalSessionStore(KeychainStore(device.keychainService)).load(), stored);
    QCOMPARE(state.cachedIDToken()->expiresAt, 5000 + lifetime);
    // Accepting the identity reply is not yet the end of signing in; the state moves on to
    // checking the account.
    QCOMPARE(state.phase(), Phase::checkingAccount);
}

// The reply is complete but for an empty ID token. It has to be refused before the first write, so
// session, cached token and keyring all stay empty.
void TestSignIn::replyWithoutTokenStoresNothing()
{
    TestDevice device;
    AppState state(device.environment());
    const IdentityAuthResponse reply { QString(), QStringLiteral("ana@example.com"),
        QStringLiteral("refresh"), QStringLiteral("user-1"), std::nullopt };
    QVERIFY_THROWS_EXCEPTION(AppStateError, state.applyIdentityResponse(reply));
    QCOMPARE(state.currentSession(), std::nullopt);
    QCOMPARE(state.cachedIDToken(), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(KeychainError, LocalSessionStore(KeychainStore(device.keychainService)).load());
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
