/*
 * Turns the form's fields and the state's busy and error status into the texts and flags that QML
 * binds to. Each setter ignores an unchanged value, stores a new one and then signals;
 * textsChanged is the shared signal for nearly everything derived, so one emission refreshes the
 * labels, the warning and the submit button together. Submitting passes copies of the fields to a
 * task on the state, and its progress comes back through the state's busy and error signals.
 */
#include "Kivo/qml/account/AuthPresenter.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PlatformWording.h"

#include <QTextBoundaryFinder>

namespace {

// Characters as the reader counts them, not UTF-16 units.
int userPerceivedLength(const QString &text)
{
    // Counts grapheme clusters: an "e" followed by a combining accent is two UTF-16 units but
    // counts as 1, as does an emoji stored as a surrogate pair.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and each step lands on the end of one character. It returns -1 when
    // there is no further boundary, which ends the loop, so empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

AuthPresenter::AuthPresenter(QObject *parent)
    : AuthPresenter(AppStateForeign::instance(), parent)
{ }

AuthPresenter::AuthPresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (!state)
        return;
    // canSubmit, primaryLabel and passwordWarning read the state directly, so they change without
    // any edit to the form. These relays are what make QML read them again.
    connect(state, &AppState::isBusyChanged, this, &AuthPresenter::textsChanged);
    connect(state, &AppState::errorMessageChanged, this, &AuthPresenter::textsChanged);
}

void AuthPresenter::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    // Stored before the error is cleared: the clearing can itself raise textsChanged, and whoever
    // reads the form then must already see the new address.
    m_email = email;
    if (m_state)
        m_state->setErrorMessage(std::nullopt);
    emit emailChanged();
    emit textsChanged();
}

void AuthPresenter::prefill(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
    emit textsChanged();
}

void AuthPresenter::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    if (m_state)
        m_state->setErrorMessage(std::nullopt);
    emit passwordChanged();
    emit textsChanged();
}

void AuthPresenter::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_state) {
        // A mode switch drops the info message too, whereas edits to the fields drop only the
        // error. The typed e-mail and password are kept.
        m_state->setErrorMessage(std::nullopt);
        m_state->setInfoMessage(std::nullopt);
    }
    emit modeChanged();
    emit textsChanged();
}

void AuthPresenter::setReauthentication(bool reauthentication)
{
    if (reauthentication == m_isReauthentication)
        return;
    m_isReauthentication = reauthentication;
    emit textsChanged();
}

QString AuthPresenter::title() const
{
    // Checked before the mode, so a form that is set to Register still asks the user to sign in
    // again during re-authentication.
    if (m_isReauthentication)
        return QStringLiteral("Sign in again");
    if (m_mode == Register)
        return QStringLiteral("Create your Kivo account");
    return QStringLiteral("Welcome back");
}

QString AuthPresenter::subtitle() const
{
    if (m_isReauthentication)
        return PlatformWording::reauthenticationSubtitle();
    if (m_mode == Register)
        return {};
    return QStringLiteral("Sign in to see your codes.");
}

QString AuthPresenter::modeLabel(Mode mode)
{
    return mode == Register ? QStringLiteral("Create Account") : QStringLiteral("Sign In");
}

QString AuthPresenter::primaryLabel() const
{
    if (!isBusy())
        return modeLabel(m_mode);
    return m_mode == Register ? QStringLiteral("Creating Account…") : QStringLiteral("Signing In…");
}

QString AuthPresenter::footnote() const
{
    if (m_mode == Register && !m_isReauthentication)
        return QStringLiteral("By creating an account you agree to the Terms of Use and Privacy Policy.");
    return QStringLiteral(
        "Your codes are end-to-end encrypted. Your account password alone never unlocks them.");
}

QString AuthPresenter::passwordPlaceholder() const
{
    if (m_mode == Register)
        return QStringLiteral("At least %1 characters").arg(AppState::minimumPasswordLength);
    return QStringLiteral("Password");
}

QString AuthPresenter::passwordCaption() const
{
    return QStringLiteral("At least %1 characters.").arg(AppState::minimumPasswordLength);
}

QString AuthPresenter::emailPlaceholder() const
{
    return ErrorMessages::exampleEmail();
}

QString AuthPresenter::emailCaption() const
{
    // No validation message means an empty caption. It depends on the e-mail alone, which is why
    // emailChanged is enough to refresh it.
    return ErrorMessages::emailValidationMessage(m_email).value_or(QString());
}

bool AuthPresenter::isPasswordTooShort() const
{
    // An empty password is not reported as too short, so an untouched form shows no warning.
    return !m_password.isEmpty() && userPerceivedLength(m_password) < AppState::minimumPasswordLength;
}

bool AuthPresenter::passwordWarning() const
{
    // Any error message in the state raises the warning, whatever it is about; the next edit of
    // either field clears it again.
    return isPasswordTooShort() || (m_state && m_state->errorMessage().has_value());
}

bool AuthPresenter::isBusy() const
{
    return m_state && m_state->isBusy();
}

bool AuthPresenter::canSubmit() const
{
    // Only the e-mail is trimmed for this test: three spaces count as no e-mail, but as a password
    // they count as typed. Length is not tested here, so a short password warns without disabling
    // the button.
    return !isBusy() && !m_email.trimmed().isEmpty() && !m_password.isEmpty();
}

void AuthPresenter::submit()
{
    // Checked again here because submit can be invoked without going through the button. It also
    // stops a second submission while the state reports itself busy.
    if (!m_state || !canSubmit())
        return;
    // Re-authentication wins over the mode: with Register selected it still signs in and creates
    // no account.
    const bool registering = m_mode == Register && !m_isReauthentication;
    // Runs to its end even when the form goes away (a sign-in switches screens).
    spawnStateAction(m_state, [email = m_email, password = m_password, registering](AppState &state) {
        return registering ? state.createAccount(email, password) : state.signIn(email, password);
    });
}

void AuthPresenter::requestPasswordReset()
{
    if (!m_state)
        return;
    // Skips canSubmit, since a reset needs no password.
    spawnStateAction(m_state, [email = m_email](AppState &state) { return state.sendPasswordReset(email); });
}
