// Creating an account, signing in and asking for a password-reset e-mail, with
// the local checks of the typed input before anything is sent.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

namespace {

// User-perceived characters: one emoji or accented letter counts once.
int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0 and returns -1 past the end, which stops the loop. An emoji
    // of two UTF-16 units gives 2, then -1, so it counts once; empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Only the email is trimmed. Spaces in the password are sent as typed, since they are part of it.
QJsonObject credentialsBody(const QString &email, const QString &password)
{
    return QJsonObject { { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("password"), password }, { QStringLiteral("returnSecureToken"), true } };
}

} // namespace

// Returns the first problem found, or an empty optional when the input may be sent. The email is
// checked before the password, so with both fields empty only the email message appears.
std::optional<QString> AppState::validateCredentials(
    const QString &email, const QString &password, bool isRegistering)
{
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Enter your email address.");
    if (!ErrorMessages::isPlausibleEmail(trimmed))
        return QStringLiteral("That doesn't look like an email address. Check it and try again.");
    if (password.isEmpty())
        return isRegistering ? QStringLiteral("Choose a password.") : QStringLiteral("Enter your password.");
    // The length rule applies to registration only, so an existing account with a shorter password
    // can still sign in.
    if (isRegistering && graphemeCount(password) < minimumPasswordLength)
        return QStringLiteral("Choose a password with at least ") + QString::number(minimumPasswordLength)
            + QStringLiteral(" characters.");
    return std::nullopt;
}

// Validates, runs the sign-up through runAction, then loads the account. The strings are taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<void> AppState::createAccount(QString email, QString password)
{
    // Cleared before validation so an earlier success message doesn't stand beside a new error.
    setInfoMessage(std::nullopt);
    if (const auto problem = validateCredentials(email, password, true)) {
        setErrorMessage(*problem);
        co_return;
    }
    std::function<QCoro::Task<void>()> work = [this, email, password]() -> QCoro::Task<void> {
        co_await performSignUp(email, password);
        setInfoMessage(QStringLiteral("Account created. Set your recovery passphrase on this device."));
    };
    QPointer<AppState> weak(this);
    const bool created = co_await runAction(std::move(work));
    // The weak pointer is tested before m_currentSession: this object may be gone after the wait,
    // and reading a member then would be invalid.
    if (created && weak && m_currentSession)
        co_await refreshAccount();
}

// Same course as createAccount, but without the length rule and without a success message.
QCoro::Task<void> AppState::signIn(QString email, QString password)
{
    setInfoMessage(std::nullopt);
    if (const auto problem = validateCredentials(email, password, false)) {
        setErrorMessage(*problem);
        co_return;
    }
    std::function<QCoro::Task<void>()> work
        = [this, email, password]() -> QCoro::Task<void> { co_await performSignIn(email, password); };
    QPointer<AppState> weak(this);
    const bool signedIn = co_await runAction(std::move(work));
    if (signedIn && weak && m_currentSession)
        co_await refreshAccount();
}

QCoro::Task<RefreshedAuthSession> AppState::performSignUp(QString email, QString password)
{
    const QByteArray reply
        = co_await identityRequest(QStringLiteral("accounts:signUp"), credentialsBody(email, password));
    co_return applyIdentityResponse(IdentityAuthResponse::decode(reply));
}

QCoro::Task<RefreshedAuthSession> AppState::performSignIn(QString email, QString password)
{
    const QByteArray reply = co_await identityRequest(
        QStringLiteral("accounts:signInWithPassword"), credentialsBody(email, password));
    co_return applyIdentityResponse(IdentityAuthResponse::decode(reply));
}

// Turns a sign-up or sign-in reply into the current session. The order of steps matters: check the
// reply, remove old items, store the new ones, then switch the state in memory.
RefreshedAuthSession AppState::applyIdentityResponse(const IdentityAuthResponse &response)
{
    const QString email = response.email.trimmed();
    // Checked before anything changes, so an incomplete reply leaves the stored items and the
    // current session as they were. An empty email is accepted.
    if (response.refreshToken.isEmpty() || response.localID.isEmpty() || response.idToken.isEmpty())
        throw AppStateError(AppStateError::Code::authSessionUnavailable);
    const AuthSession session { response.localID, email, response.refreshToken };
    // What an earlier sign-out left in a locked keyring goes before the new
    // sign-in is stored; from then on the stored items are this user's.
    cancelSignOutCompletion();
    // Must precede the save, because it deletes the same stored session items and would otherwise
    // remove the new sign-in.
    completePendingSignOut();
    m_localSessionStore.save(session);
    // The note may still be set if the removal above failed. Left in place, it would make a later
    // read delete the session just saved.
    m_pendingSignOut.clear();
    m_currentSession = session;
    beginSignedInSession(response.localID);
    // The expiry is kept as a point in time, the current time plus the reply's lifetime, together
    // with the user ID the token belongs to.
    m_cachedIDToken
        = CachedIDToken { response.localID, response.idToken, now() + idTokenLifetime(response.expiresIn) };
    return RefreshedAuthSession { response.idToken, session };
}

QCoro::Task<void> AppState::sendPasswordReset(QString email)
{
    const QString trimmed = email.trimmed();
    setInfoMessage(std::nullopt);
    if (trimmed.isEmpty()) {
        setErrorMessage(QStringLiteral("Enter your email address above, then ask for the reset link again."));
        co_return;
    }
    if (!ErrorMessages::isPlausibleEmail(trimmed)) {
        setErrorMessage(QStringLiteral("That doesn't look like an email address. Check it and try again."));
        co_return;
    }
    std::function<QCoro::Task<void>()> work
        = [this, trimmed]() -> QCoro::Task<void> { co_await performPasswordReset(trimmed); };
    // The result is not needed, as performPasswordReset sets the success message itself.
    co_await runAction(std::move(work));
}

QCoro::Task<void> AppState::performPasswordReset(QString email)
{
    const QJsonObject body { { QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET") },
        { QStringLiteral("email"), email } };
    // Stays null both when the request succeeds and when the address is unknown, so both reach the
    // same message below. Other exceptions are kept here and rethrown.
    std::exception_ptr failure;
    try {
        co_await identityRequest(QStringLiteral("accounts:sendOobCode"), body);
    } catch (const AppStateError &error) {
        // An unknown address must look exactly like a known one.
        if (error.code() != AppStateError::Code::identity
            || ErrorMessages::firebaseAuthErrorCode(error.message()) != QLatin1String("EMAIL_NOT_FOUND"))
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    setInfoMessage(QStringLiteral("Check your inbox. If there's a Kivo account for ") + email
        + QStringLiteral(
            ", we've sent a link to reset your password. It can take a minute, and it may land in "
            "spam. Your entries stay safe: a new password doesn't change your recovery passphrase."));
}
