#pragma once

#include "core/KivoClock.h"

#include <QHashFunctions>
#include <cmath>
#include <compare>

// When an entry last changed, kept as the number its encrypted payload
// carries: seconds since 2001-01-01 00:00:00 UTC. Devices compare these
// numbers for equality and order, so an entry holds on to the exact number it
// was read with. Moving it onto the 1970 epoch of KivoDate rounds, which is
// why that happens only where the date meets the clock or leaves as a
// timestamp, never on the way from one payload to the next.
struct EntryDate
{
    constexpr EntryDate() = default;
    // Explicit, so that a bare number, whichever epoch it counts from, never
    // becomes an entry date unnoticed.
    constexpr explicit EntryDate(double seconds)
        : secondsSinceReferenceDate(seconds)
    { }

    static constexpr EntryDate fromKivoDate(KivoDate date)
    {
        return EntryDate(date - KivoClock::referenceDate);
    }
    constexpr KivoDate toKivoDate() const { return secondsSinceReferenceDate + KivoClock::referenceDate; }
    bool isFinite() const { return std::isfinite(secondsSinceReferenceDate); }

    friend constexpr auto operator<=>(const EntryDate &, const EntryDate &) = default;

    double secondsSinceReferenceDate = 0;
};

inline size_t qHash(EntryDate date, size_t seed = 0) noexcept
{
    return qHash(date.secondsSinceReferenceDate, seed);
}
