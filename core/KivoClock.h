#pragma once

// An instant as seconds since 1970-01-01 00:00:00 UTC, with full double
// precision. QDateTime keeps only milliseconds, which would break equality and
// round trips of stored entry dates, so the core passes instants as numbers.
using KivoDate = double;

// The server's clock as seen from this machine: local time plus an offset
// learnt from the backend's "Date" headers. The offset is the only shared
// mutable state of the core library; every access takes a lock.
namespace KivoClock {

// 2001-01-01 00:00:00 UTC in seconds since 1970: the epoch of the dates that
// encrypted entries carry as plain numbers.
inline constexpr KivoDate referenceDate = 978307200.0;

// The local wall clock, in seconds since 1970.
KivoDate localNow();

// Replaces the offset with serverDate - localDate; a difference that is not
// finite leaves the offset unchanged.
void update(KivoDate serverDate, KivoDate localDate);

// Server time minus local time, in seconds.
double offset();

// The corrected current time.
KivoDate now();

// A local instant moved onto the server's clock.
KivoDate serverDate(KivoDate forLocal);

// The local instant of the next code refresh after `after`: 5 ms past the next
// whole second of server time, always strictly later than `after`.
KivoDate nextTick(KivoDate after);

// The same computation with the offset and lead given; takes no lock.
KivoDate nextTick(KivoDate after, double offset, double lead);

// Test support: back to a zero offset.
void reset();

} // namespace KivoClock
