/*
 * Maps the state to one screen and its QML file, and passes the window's reports back to the
 * state. The constructor ties the state's change signals to update(), which recomputes the screen
 * through the static route() and signals only a real change. The backup offer is not cached: its
 * getters read the state each time, and the state's signals are passed on for them. The state is
 * held weakly, so it can go away first.
 */
#include "Kivo/qml/RootRoute.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"

RootRoute::Screen RootRoute::route(
    bool hasRemovedAccount, AppState::Phase phase, bool isLocalVaultUnlockRequired)
{
    if (hasRemovedAccount)
        return AccountRemoved;
    switch (phase) {
    case AppState::Phase::signedOut:
        return Auth;
    case AppState::Phase::checkingAccount:
        return StartupStatus;
    case AppState::Phase::recoverySetup:
    case AppState::Phase::recoveryUnlock:
        return Recovery;
    case AppState::Phase::vaultReady:
        return isLocalVaultUnlockRequired ? LocalLock : Vault;
    }
    // Reached only by a value outside the phases listed above.
    return StartupStatus;
}

QUrl RootRoute::screenSource(Screen screen)
{
    switch (screen) {
    case AccountRemoved:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/account/AccountRemovedView.qml"));
    case Auth:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/account/AuthView.qml"));
    // Leaves the switch for the return below, which also gives a value outside the enum a file to
    // load.
    case StartupStatus:
        break;
    case Recovery:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/recovery/RecoveryView.qml"));
    case LocalLock:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/account/LocalVaultLockView.qml"));
    case Vault:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/vault/VaultView.qml"));
    }
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/account/StartupStatusView.qml"));
}

RootRoute::Screen RootRoute::likelyLaunchScreen(bool hasCachedVault, bool isLocalVaultProtectionEnabled)
{
    if (!hasCachedVault)
        return Auth;
    return isLocalVaultProtectionEnabled ? LocalLock : Vault;
}

RootRoute::Screen RootRoute::likelyLaunchScreen(const AppState &state)
{
    return likelyLaunchScreen(state.hasAnyLocalVaultCache(), state.isLocalVaultProtectionEnabled());
}

RootRoute::RootRoute(QObject *parent)
    : RootRoute(AppStateForeign::instance(), parent)
{ }

RootRoute::RootRoute(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (!state)
        return;
    connect(state, &AppState::removedAccountEmailChanged, this, &RootRoute::update);
    connect(state, &AppState::phaseChanged, this, &RootRoute::update);
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this, &RootRoute::update);
    connect(state, &AppState::pendingRecoveryPhraseBackupChanged, this, &RootRoute::backupPromptChanged);
    connect(state, &AppState::pendingRecoveryPhraseBackupChanged, this, &RootRoute::showsBackupSheetChanged);
    // The sheet depends on both the offer and the lock, so a change of either has to announce it.
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this, &RootRoute::showsBackupSheetChanged);
    // The connections report later changes only, so the phase the state is already in is read once
    // here.
    update();
}

void RootRoute::update()
{
    if (!m_state)
        return;
    const Screen screen = route(
        m_state->removedAccountEmail().has_value(), m_state->phase(), m_state->isLocalVaultUnlockRequired());
    // Going from recoverySetup to recoveryUnlock gives Recovery both times and ends here, so no
    // screenChanged() is sent.
    if (screen == m_screen)
        return;
    m_screen = screen;
    emit screenChanged();
}

bool RootRoute::hasBackupPrompt() const
{
    return m_state && m_state->pendingRecoveryPhraseBackup().has_value();
}

QString RootRoute::backupPromptUserID() const
{
    // hasBackupPrompt() also covers a state that has gone, so both dereferences are reached only
    // with a live state and an offer.
    return hasBackupPrompt() ? m_state->pendingRecoveryPhraseBackup()->userID : QString();
}

bool RootRoute::showsBackupSheet() const
{
    // The lock screen stands before every secret, the offer's passphrase too;
    // the offer itself stays and shows again once unlocked.
    return hasBackupPrompt() && !m_state->isLocalVaultUnlockRequired();
}

void RootRoute::reportVisibility(bool visible)
{
    if (m_state)
        m_state->setSurface(QStringLiteral("main"), visible);
}

void RootRoute::reportBecameKey()
{
    // Needs no null check: the spawned task skips the action when the state is gone.
    spawnStateAction(m_state, [](AppState &state) { return state.refreshIfStale(); });
}

void RootRoute::dismissBackupPrompt()
{
    if (!hasBackupPrompt())
        return;
    // The offer is cleared first, so that checkPendingPrompts() runs after it has been dropped.
    m_state->setPendingRecoveryPhraseBackup(std::nullopt);
    m_state->checkPendingPrompts();
}
