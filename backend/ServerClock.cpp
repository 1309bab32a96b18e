/*
 * Derives the server's time from the system clock plus an adjustable offset, and formats seconds
 * as an HTTP date. Seconds are rounded down from the same microsecond reading, and the Date skew
 * is added on top of the offset for the header value alone.
 */
#include "backend/ServerClock.h"

#include <chrono>
#include <ctime>

namespace {

// Plain division rounds toward zero, so -1 / 1'000'000 would give 0; this gives -1. The divisor
// must be positive.
int64_t floorDivide(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

int64_t ServerClock::nowMicros() const
{
    const auto systemNow = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return systemNow.count() + m_offsetMicros.load();
}

int64_t ServerClock::nowSeconds() const
{
    return floorDivide(nowMicros(), 1'000'000);
}

int64_t ServerClock::dateHeaderSeconds() const
{
    return floorDivide(nowMicros() + m_dateSkewMicros.load(), 1'000'000);
}

std::string httpDate(int64_t secondsSinceEpoch)
{
    static const char *const weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char *const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm parts {};
    // Fills the fields in UTC, with weekday and month counted from 0 to match the tables.
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[parts.tm_wday],
        parts.tm_mday, months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}
