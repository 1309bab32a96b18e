#pragma once

#include "Kivo/async/AsyncTask.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;

// The lock screen's own request to unlock: asked once per appearance of the
// screen, and only once the screen can be seen (a vault locked while the window
// was hidden or minimised asks when it is shown again). The request belongs to
// the screen and is cancelled with it.
class AutomaticUnlock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Bound by the screen: it is on screen, in a window shown un-minimised.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool hasAttempted READ hasAttempted NOTIFY hasAttemptedChanged)

public:
    explicit AutomaticUnlock(QObject *parent = nullptr);
    explicit AutomaticUnlock(AppState *state, QObject *parent = nullptr);
    ~AutomaticUnlock() override;

    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    bool hasAttempted() const { return m_hasAttempted; }

signals:
    void shownChanged();
    void hasAttemptedChanged();

private:
    QPointer<AppState> m_state;
    bool m_shown = false;
    bool m_hasAttempted = false;
    AsyncTaskPtr m_task;
};
