/*
 * Decides when the export sheet and the warning before it are open, as two flags that QML binds
 * to. A request runs as a coroutine: it waits, checks whether the device can authenticate, and
 * then either raises the warning or opens the sheet after a confirmed authentication. The vault
 * turning locked lowers both flags.
 */
#include "Kivo/qml/export/ExportKeysFlowPresenter.h"

#include "Kivo/async/Cancellation.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PlatformWording.h"

ExportKeysFlowPresenter::ExportKeysFlowPresenter(QObject *parent)
    : ExportKeysFlowPresenter(AppStateForeign::instance(), parent)
{ }

ExportKeysFlowPresenter::ExportKeysFlowPresenter(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    if (!state)
        return;
    // Setup keys leave the screen with the vault. An export opened by
    // confirming while already locked stays: only the vault turning locked
    // counts, and the state notifies every assignment, not only changes.
    m_wasLocked = state->isLocalVaultUnlockRequired();
    connect(state, &AppState::isLocalVaultUnlockRequiredChanged, this, [this] {
        const bool locked = m_state && m_state->isLocalVaultUnlockRequired();
        // Only the step from unlocked to locked closes anything. Notifications reading false,
        // true, true close once, at the second; a later false followed by true closes again.
        const bool turnedLocked = locked && !m_wasLocked;
        m_wasLocked = locked;
        if (turnedLocked) {
            setShowingExport(false);
            setConfirmingWithoutLock(false);
        }
    });
}

void ExportKeysFlowPresenter::setConfirmingWithoutLock(bool confirming)
{
    if (m_confirmingWithoutLock == confirming)
        return;
    m_confirmingWithoutLock = confirming;
    emit isConfirmingWithoutLockChanged();
}

void ExportKeysFlowPresenter::setShowingExport(bool showing)
{
    if (m_showingExport == showing)
        return;
    m_showingExport = showing;
    emit isShowingExportChanged();
}

void ExportKeysFlowPresenter::showWithoutLock()
{
    // The warning is lowered before the sheet is raised, so this path does not show both at once.
    setConfirmingWithoutLock(false);
    setShowingExport(true);
}

QString ExportKeysFlowPresenter::authenticationReason()
{
    return QStringLiteral("show your setup keys");
}

QString ExportKeysFlowPresenter::noLockTitle()
{
    return QStringLiteral("Show your setup keys?");
}

QString ExportKeysFlowPresenter::noLockMessage()
{
    return PlatformWording::exportWithoutLockWarning();
}

void ExportKeysFlowPresenter::request()
{
    if (!m_state || m_state->providers().isEmpty())
        return;
    // Guarded pointers, because the coroutine can outlive both the presenter and the state. They
    // turn null on destruction and are tested again after the waits.
    QPointer<ExportKeysFlowPresenter> self(this);
    QPointer<AppState> state(m_state);
    auto body = [self, state]() -> QCoro::Task<void> {
        try {
            co_await state->sleeper().sleep(requestDelay);
        } catch (const CancellationError &) {
            // Goes on as if the wait had ended.
        }
        if (!self || !state)
            co_return;
        // With nobody to ask, the request ends at the warning, and showWithoutLock carries on from
        // there if the user accepts.
        if (!state->platform().canAuthenticate()) {
            self->setConfirmingWithoutLock(true);
            co_return;
        }
        const bool confirmed = co_await state->authenticateLocally(authenticationReason(), false);
        // The presenter may have gone while the owner was being asked, so it is tested again. A
        // refused confirmation leaves the sheet closed.
        if (confirmed && self)
            self->setShowingExport(true);
    };
    AsyncTask::spawn(std::move(body));
}
