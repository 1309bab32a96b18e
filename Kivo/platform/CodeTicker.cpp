#include "Kivo/platform/CodeTicker.h"

#include <QPointer>

#include <algorithm>

namespace {
// A tick never sleeps longer than this, so a wall clock set back (by hand or
// by the network time service) is caught up within a second.
constexpr double longestWait = 1.005;
} // namespace

CodeTicker::CodeTicker(std::shared_ptr<Sleeper> sleeper, WallClock wallClock, QObject *parent)
    : QObject(parent)
    , m_sleeper(std::move(sleeper))
    , m_wallClock(std::move(wallClock))
{ }

CodeTicker::~CodeTicker()
{
    disarm();
}

void CodeTicker::hold()
{
    if (++m_holds != 1)
        return;
    emit runningChanged();
    tick(m_wallClock());
}

void CodeTicker::release()
{
    if (m_holds == 0)
        return;
    if (--m_holds != 0)
        return;
    disarm();
    emit runningChanged();
}

void CodeTicker::tick(KivoDate at)
{
    m_now = at;
    emit nowChanged();
    if (m_holds > 0)
        arm();
}

void CodeTicker::arm()
{
    disarm();
    m_scheduled = KivoClock::nextTick(m_now);
    const double wait = std::clamp(m_scheduled - m_wallClock(), 0.0, longestWait);
    QPointer<CodeTicker> self(this);
    m_timer = m_sleeper->arm(m_sleeper->now() + wait, [self] {
        if (!self)
            return;
        self->m_timer = 0;
        // On time, the tick is the scheduled instant. Late (the machine slept,
        // or the wall clock moved), it is the present, so the codes catch up at
        // once instead of stepping through every missed second.
        const KivoDate wall = self->m_wallClock();
        const bool onTime = wall >= self->m_scheduled - longestWait && wall - self->m_scheduled < 1.0;
        self->tick(onTime ? self->m_scheduled : wall);
    });
}

void CodeTicker::disarm()
{
    if (m_timer != 0) {
        m_sleeper->disarm(m_timer);
        m_timer = 0;
    }
}
