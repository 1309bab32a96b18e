/*
 * Keeps the armed timers in a map by id and fires them from advance(), which moves the clock and
 * lets the event loop run between timers. Callbacks run inside advance() and may arm or disarm
 * timers themselves.
 */
#include "tests/Kivo/support/ManualSleeper.h"

#include <QCoreApplication>

void drainEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

quint64 ManualSleeper::arm(double deadline, std::function<void()> fire)
{
    const quint64 id = m_nextID++;
    m_timers.emplace(id, Timer { deadline, std::move(fire) });
    return id;
}

void ManualSleeper::disarm(quint64 id)
{
    // Erasing an id that has already fired or was never armed does nothing.
    m_timers.erase(id);
}

double ManualSleeper::nextWait() const
{
    double best = -1;
    // An overdue timer counts as 0, which leaves negative values to mean that nothing is armed.
    for (const auto &[id, timer] : m_timers)
        if (best < 0 || timer.deadline - m_now < best)
            best = std::max(0.0, timer.deadline - m_now);
    return best;
}

void ManualSleeper::advance(double seconds)
{
    const double target = m_now + seconds;
    drainEvents();
    for (;;) {
        // The search starts afresh each time because the last callback may have changed the map.
        // On equal deadlines the strict comparison keeps the lower id, so the timer armed first
        // fires first.
        auto due = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.deadline <= target
                && (due == m_timers.end() || it->second.deadline < due->second.deadline))
                due = it;
        if (due == m_timers.end())
            break;
        // The clock never steps back for an overdue timer: after a jump from 1000 to 1010, one due
        // at 1005 fires at 1010.
        m_now = std::max(m_now, due->second.deadline);
        // The callback is moved out and its entry erased before the call, so it can disarm its own
        // id or arm a new timer.
        auto fire = std::move(due->second.fire);
        m_timers.erase(due);
        fire();
        drainEvents();
    }
    m_now = std::max(m_now, target);
}
