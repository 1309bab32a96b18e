#include "Kivo/qml/ScenePhase.h"

#include "Kivo/platform/QtCaptureWindow.h"
#include "Kivo/qml/StateAction.h"
#include "Kivo/state/AppState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

ScenePhase::ScenePhase(AppState *state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &ScenePhase::applicationStateChanged);
    evaluate();
}

ScenePhase::~ScenePhase()
{
    qApp->removeEventFilter(this);
}

bool ScenePhase::isShown(const QWindow &window)
{
    switch (window.type()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
        break;
    default:
        return false;
    }
    return window.isVisible() && !(window.windowStates() & Qt::WindowMinimized);
}

bool ScenePhase::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
        if (watched->isWindowType())
            scheduleEvaluation();
        break;
    default:
        break;
    }
    return false;
}

// The filter sees an event before the window acts on it: look once it has.
void ScenePhase::scheduleEvaluation()
{
    if (m_evaluationQueued)
        return;
    m_evaluationQueued = true;
    QMetaObject::invokeMethod(this, &ScenePhase::evaluate, Qt::QueuedConnection);
}

void ScenePhase::evaluate()
{
    m_evaluationQueued = false;
    bool shown = false;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        shown = shown || isShown(*window);
    // A window stepping aside while the user selects an area to capture is not
    // the user leaving Kivo: keep the foreground until it is back.
    if (!shown && QtCaptureWindow::anyHeldAway())
        return;
    const bool wasForeground = std::exchange(m_isForeground, shown);
    if (wasForeground && !shown && m_state)
        m_state->lockVaultIfProtected();
}

void ScenePhase::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    // The activation that comes with the launch is not a return to Kivo.
    if (!std::exchange(m_sawFirstActivation, true))
        return;
    spawnStateAction(m_state, [](AppState &appState) -> QCoro::Task<void> {
        if (!appState.isLocalVaultUnlockRequired())
            co_await appState.refreshIfStale();
    });
}
