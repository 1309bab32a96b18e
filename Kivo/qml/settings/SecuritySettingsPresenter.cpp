/*
 * Decides from the application state what the Security tab offers, working out each answer when it
 * is read. The one thing remembered is whether the owner can be confirmed on this computer, which
 * evaluateLockAvailability() refreshes and firstSlot() uses. Relayed state changes and a changed
 * availability both emit changed().
 */
#include "Kivo/qml/settings/SecuritySettingsPresenter.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/qml/settings/PublishedState.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

using Phase = AppState::Phase;

SecuritySettingsPresenter::SecuritySettingsPresenter(QObject *parent)
    : SecuritySettingsPresenter(AppStateForeign::instance(), parent)
{ }

SecuritySettingsPresenter::SecuritySettingsPresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    relayPublishedChanges(state, this);
}

bool SecuritySettingsPresenter::canEditSettings() const
{
    return m_state && m_state->phase() == Phase::vaultReady && !m_state->isLocalVaultUnlockRequired();
}

SecuritySettingsPresenter::FirstSlot SecuritySettingsPresenter::firstSlot() const
{
    if (!m_state)
        return NoSlot;
    if (canEditSettings() && m_lockAvailable)
        return LockSwitch;
    // The hint is for a vault with no providers to show: locked with an empty list gives
    // LockedHint, locked with a filled list gives NoSlot.
    if (!canEditSettings() && m_state->providers().isEmpty())
        return LockedHint;
    return NoSlot;
}

bool SecuritySettingsPresenter::isLockEnabled() const
{
    return m_state && m_state->isLocalVaultProtectionEnabled();
}

bool SecuritySettingsPresenter::canChangePassphrase() const
{
    // Unlike adding a device, this stays available while the local unlock is pending; the change
    // itself is then refused with a message.
    return m_state && m_state->currentSession() && m_state->phase() != Phase::signedOut;
}

bool SecuritySettingsPresenter::canAddMobileDevice() const
{
    return m_state && m_state->phase() == Phase::vaultReady && m_state->currentSession()
        && !m_state->isLocalVaultUnlockRequired();
}

bool SecuritySettingsPresenter::showsExportRow() const
{
    return m_state && !m_state->providers().isEmpty() && !m_state->isLocalVaultUnlockRequired();
}

QString SecuritySettingsPresenter::lockSwitchTitle()
{
    return PlatformWording::localLockSwitchTitle();
}

QString SecuritySettingsPresenter::lockSwitchFooter()
{
    return PlatformWording::localLockSwitchFooter();
}

void SecuritySettingsPresenter::evaluateLockAvailability()
{
    const bool available = m_state && m_state->platform().canAuthenticate();
    // An unchanged answer stays silent, so asking on each window activation causes no redraw.
    if (available == m_lockAvailable)
        return;
    m_lockAvailable = available;
    emit changed();
}

void SecuritySettingsPresenter::toggleLock()
{
    if (!m_state)
        return;
    // The wanted setting is fixed at the click, so the action sets a definite value rather than
    // flipping whatever it finds later.
    spawnStateAction(m_state, [enable = !m_state->isLocalVaultProtectionEnabled()](AppState &state) {
        return state.setLocalVaultProtectionEnabled(enable);
    });
}
