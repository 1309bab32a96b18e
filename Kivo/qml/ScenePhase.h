#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class QWindow;

// The application's scene phase and the state's two reactions to it.
//
// Background: no Kivo window is shown un-minimised any more; the vault locks at
// once when the local lock is on. (Not "inactive", which every focus change
// between windows causes, nor exposure.)
// Active: the application becomes the active one again after launch; the
// state refreshes unless the vault waits to be unlocked.
class ScenePhase : public QObject
{
    Q_OBJECT

public:
    // Watches every window of the application.
    explicit ScenePhase(AppState *state, QObject *parent = nullptr);
    ~ScenePhase() override;

    // Whether a window counts as one of Kivo's windows being shown: a normal
    // window or dialog, shown and not minimised (never a tooltip or popup).
    static bool isShown(const QWindow &window);

    bool isForeground() const { return m_isForeground; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleEvaluation();
    void evaluate();
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<AppState> m_state;
    bool m_isForeground = false;
    bool m_evaluationQueued = false;
    bool m_sawFirstActivation = false;
};
