#pragma once

#include <QCoro/QCoroTask>

#include <QObject>

#include <functional>
#include <map>
#include <memory>

// Timed waits of the state layer. A sleeper owns a clock that keeps counting
// while the machine is suspended, and timers on that clock; sleep() waits until
// a deadline on it. The application uses BootTimeSleeper; tests inject a manual
// one and run hours of polling in milliseconds.
class Sleeper
{
public:
    virtual ~Sleeper();

    // Seconds on the sleeper's clock (arbitrary origin, never goes back).
    virtual double now() const = 0;

    // Sleeps until now() + seconds. Ends at once with CancellationError when the
    // running task is cancelled, before or during the wait.
    QCoro::Task<void> sleep(double seconds);

    // Timer primitives behind sleep(): `fire` runs once, from the event loop, at
    // or after `deadline`, unless disarmed first. Returns an id.
    virtual quint64 arm(double deadline, std::function<void()> fire) = 0;
    virtual void disarm(quint64 id) = 0;
};

// The real clock: CLOCK_BOOTTIME, which keeps counting through system suspend
// (a polling interval that spans a night of sleep is over on wake-up). Each
// deadline is an absolute timerfd on that clock, so it fires neither early (Qt's
// coarse timers may fire up to 5 % early) nor with timer slack.
class BootTimeSleeper : public Sleeper
{
public:
    BootTimeSleeper();
    ~BootTimeSleeper() override;

    double now() const override;
    quint64 arm(double deadline, std::function<void()> fire) override;
    void disarm(quint64 id) override;

private:
    struct Timer;
    quint64 m_nextID = 1;
    std::map<quint64, std::unique_ptr<Timer>> m_timers;
};
