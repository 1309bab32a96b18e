/*
 * Shows a message and arms one timer on the sleeper to hide it. The timer's id, with 0 for none,
 * is what show(), the callback and the destructor share to keep at most one armed.
 */
#include "Kivo/qml/kit/ToastCenter.h"

#include "Kivo/qml/DesktopServices.h"

#include <QPointer>

ToastCenter::ToastCenter(QObject *parent)
    : ToastCenter(DesktopServices::current() ? DesktopServices::current()->sleeper()
                                             : std::make_shared<BootTimeSleeper>(),
        parent)
{ }

ToastCenter::ToastCenter(std::shared_ptr<Sleeper> sleeper, QObject *parent)
    : QObject(parent)
    , m_sleeper(std::move(sleeper))
{ }

ToastCenter::~ToastCenter()
{
    if (m_hideTimer != 0)
        m_sleeper->disarm(m_hideTimer);
}

void ToastCenter::show(const QString &message, double seconds)
{
    if (m_hideTimer != 0) {
        m_sleeper->disarm(m_hideTimer);
        m_hideTimer = 0;
    }
    m_message = message;
    m_hasMessage = true;
    emit messageChanged();
    QPointer<ToastCenter> self(this);
    // The deadline is a point on the sleeper's own clock: shown at 10 s for 1.6 s, it falls at
    // 11.6 s. A negative duration counts as 0.
    m_hideTimer = m_sleeper->arm(m_sleeper->now() + std::max(seconds, 0.0), [self] {
        if (self) {
            self->m_hideTimer = 0;
            self->hide();
        }
    });
}

void ToastCenter::hide()
{
    m_hasMessage = false;
    // The text stays for the fade-out; hasMessage says whether to show it.
    emit messageChanged();
}
