/*
 * Suspends a coroutine until a deadline on a clock that keeps counting while the machine is
 * suspended. sleep() turns a duration into an absolute deadline, arms a timer and awaits a
 * suspension, which ends when the timer fires or when the task is cancelled and the timer
 * disarmed. Each armed timer is a timerfd watched by a socket notifier, so firing needs a running
 * event loop.
 */
#include "Kivo/async/Sleeper.h"

#include "Kivo/async/Suspension.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

Sleeper::~Sleeper() = default;

QCoro::Task<void> Sleeper::sleep(double seconds)
{
    TaskContext::checkCancellation();
    // Zero, negative, NaN and infinite durations all count as 0: with now() at 100, 2.5 gives
    // 102.5 and infinity gives 100, due at once.
    const double deadline = now() + (std::isfinite(seconds) && seconds > 0 ? seconds : 0);
    auto suspension = Suspension<void>::create();
    std::weak_ptr<Suspension<void>> weak = suspension;
    const quint64 id = arm(deadline, [weak] {
        if (auto s = weak.lock())
            s->resolve();
    });
    suspension->setCancelReaction([this, id] { disarm(id); });
    co_await *suspension;
}

struct BootTimeSleeper::Timer
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Timer()
    {
        // The notifier watches fd, so it goes before the descriptor is closed.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

BootTimeSleeper::BootTimeSleeper() = default;
BootTimeSleeper::~BootTimeSleeper() = default;

double BootTimeSleeper::now() const
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

quint64 BootTimeSleeper::arm(double deadline, std::function<void()> fire)
{
    auto timer = std::make_unique<Timer>();
    timer->fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer->fd < 0)
        throw std::runtime_error("timerfd_create failed");
    itimerspec spec {};
    double whole = 0;
    // Splits the deadline into the timer's two fields: 102.25 becomes 102 s and 250000000 ns.
    const double fraction = std::modf(std::max(deadline, 0.0), &whole);
    spec.it_value.tv_sec = time_t(whole);
    spec.it_value.tv_nsec = long(fraction * 1e9);
    // A zero it_value would disarm the timer; a deadline at the epoch is due anyway.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    if (timerfd_settime(timer->fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        throw std::runtime_error("timerfd_settime failed");

    const quint64 id = m_nextID++;
    timer->notifier = std::make_unique<QSocketNotifier>(timer->fd, QSocketNotifier::Read);
    QObject::connect(timer->notifier.get(), &QSocketNotifier::activated, timer->notifier.get(),
        [this, id, fire = std::move(fire)] {
            auto found = m_timers.find(id);
            if (found == m_timers.end())
                return;
            quint64 expirations = 0;
            // Nothing has expired yet, so the timer stays armed for a later activation.
            if (::read(found->second->fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN)
                return;
            found->second->notifier->setEnabled(false);
            auto callback = fire;
            // The notifier belongs to the timer; free it after its signal returns.
            auto finished = std::move(found->second);
            m_timers.erase(found);
            finished->notifier.release()->deleteLater();
            // Runs last, with this timer already out of the map, so it may arm or disarm others.
            callback();
        });
    m_timers.emplace(id, std::move(timer));
    return id;
}

void BootTimeSleeper::disarm(quint64 id)
{
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    auto timer = std::move(found->second);
    m_timers.erase(found);
    timer->notifier->setEnabled(false);
    // The notifier is deleted later by the event loop, while the descriptor closes as soon as the
    // timer leaves scope.
    timer->notifier.release()->deleteLater();
}
