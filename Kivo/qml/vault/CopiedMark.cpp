/*
 * Raises a flag at each mark() and lowers it through a single sleeper timer, which a new mark() or
 * the destructor cancels.
 */
#include "Kivo/qml/vault/CopiedMark.h"

#include "Kivo/async/Sleeper.h"
#include "Kivo/qml/DesktopServices.h"

CopiedMark::CopiedMark(QObject *parent)
    : CopiedMark(DesktopServices::current() ? DesktopServices::current()->sleeper()
                                            : std::make_shared<BootTimeSleeper>(),
        parent)
{ }

CopiedMark::CopiedMark(std::shared_ptr<Sleeper> sleeper, QObject *parent)
    : QObject(parent)
    , m_sleeper(std::move(sleeper))
{ }

CopiedMark::~CopiedMark()
{
    // The armed callback captures this, so it must not outlive the object.
    cancel();
}

void CopiedMark::setSeconds(double seconds)
{
    if (m_seconds == seconds)
        return;
    m_seconds = seconds;
    emit secondsChanged();
}

void CopiedMark::cancel()
{
    if (m_timer != 0) {
        m_sleeper->disarm(m_timer);
        m_timer = 0;
    }
}

void CopiedMark::mark()
{
    cancel();
    if (!m_active) {
        m_active = true;
        emit activeChanged();
    }
    // The end time is fixed here, so a later setSeconds() applies from the next mark().
    m_timer = m_sleeper->arm(m_sleeper->now() + m_seconds, [this] {
        m_timer = 0;
        m_active = false;
        emit activeChanged();
    });
}
