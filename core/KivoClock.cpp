/*
 * Keeps a server-minus-local offset in seconds behind a mutex and adds it to the local clock, so
 * that callers get server time. Before the first update() and after reset() the offset is 0 and
 * both times agree.
 */
#include "core/KivoClock.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace {

std::mutex &offsetLock()
{
    static std::mutex lock;
    return lock;
}

double g_offset = 0.0;

} // namespace

namespace KivoClock {

KivoDate localNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void update(KivoDate serverDate, KivoDate localDate)
{
    const double value = serverDate - localDate;
    // A broken instant would make every corrected time, code and tick NaN.
    if (!std::isfinite(value))
        return;
    std::lock_guard guard(offsetLock());
    g_offset = value;
}

double offset()
{
    std::lock_guard guard(offsetLock());
    return g_offset;
}

KivoDate now()
{
    return serverDate(localNow());
}

KivoDate serverDate(KivoDate forLocal)
{
    return forLocal + offset();
}

KivoDate nextTick(KivoDate after)
{
    return nextTick(after, offset(), 0.005);
}

KivoDate nextTick(KivoDate after, double offset, double lead)
{
    const double serverTime = offset + after;
    // Offset 2, after 10.3 and lead 0.005: server time is 12.3, next is 13.005 and 11.005 is
    // returned.
    double next = lead + std::floor(serverTime - lead) + 1.0;
    // At a tick itself rounding can leave next equal to serverTime, and the result must lie later.
    if (!(next > serverTime))
        next += 1.0;
    return next - offset;
}

void reset()
{
    std::lock_guard guard(offsetLock());
    g_offset = 0.0;
}

} // namespace KivoClock
