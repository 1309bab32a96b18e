#pragma once

#include "Kivo/async/Sleeper.h"

#include <map>

// A sleeper whose clock moves only when the test says so. advance() walks the
// clock from deadline to deadline, letting the event loop run after each one so
// the woken coroutines can arm their next sleep before the clock moves on.
class ManualSleeper : public Sleeper
{
public:
    double now() const override { return m_now; }
    quint64 arm(double deadline, std::function<void()> fire) override;
    void disarm(quint64 id) override;

    // Moves the clock forward by `seconds`, firing due timers in deadline order.
    void advance(double seconds);
    // Jumps the clock without firing anything (a suspended machine); the next
    // advance() or settle() fires whatever fell due.
    void jump(double seconds) { m_now += seconds; }
    // Fires everything already due and lets the event loop settle.
    void settle() { advance(0); }

    int armedCount() const { return int(m_timers.size()); }
    // The earliest pending deadline minus now, or a negative value when none.
    double nextWait() const;

private:
    struct Timer
    {
        double deadline;
        std::function<void()> fire;
    };
    double m_now = 1000.0;
    quint64 m_nextID = 1;
    std::map<quint64, Timer> m_timers;
};

// Runs the event loop until nothing is queued (bounded).
void drainEvents(int rounds = 20);
