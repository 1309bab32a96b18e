/*
 * Starts one vault unlock the first time the screen becomes visible, and cancels that task when
 * the object is destroyed.
 */
#include "Kivo/qml/account/AutomaticUnlock.h"

#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/AppState.h"

AutomaticUnlock::AutomaticUnlock(QObject *parent)
    : AutomaticUnlock(AppStateForeign::instance(), parent)
{ }

AutomaticUnlock::AutomaticUnlock(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{ }

AutomaticUnlock::~AutomaticUnlock()
{
    if (m_task)
        m_task->cancel();
}

void AutomaticUnlock::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
    if (!shown || m_hasAttempted || !m_state)
        return;
    // Set before the task starts and not reset afterwards, so hiding and showing again does not
    // ask twice.
    m_hasAttempted = true;
    emit hasAttemptedChanged();
    m_task = spawnStateAction(m_state, [](AppState &state) { return state.unlockLocalVault(); });
}
