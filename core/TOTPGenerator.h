#pragma once

#include "core/KivoClock.h"
#include "core/Provider.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time passwords (RFC 6238 with RFC 4226 truncation) from an
// entry's Base32 secret. Stateless; invalid input gives no code, never throws.
namespace TOTPGenerator {

struct ClosedRange
{
    qint64 lowerBound;
    qint64 upperBound;
    constexpr bool contains(qint64 value) const { return value >= lowerBound && value <= upperBound; }
};

// The only code lengths and periods (seconds) for which codes exist.
inline constexpr ClosedRange supportedDigits { 6, 8 };
inline constexpr ClosedRange supportedPeriods { 1, 300 };

std::optional<QByteArray> decodeBase32(const QString &secret);
bool isValidSecret(const QString &secret);

// The code for `date` (seconds since 1970), or nothing when the digits,
// period, secret or instant cannot give one. Instants before 1970 count as 0;
// non-finite instants and those 2^63 s or more after 1970 give no code.
std::optional<QString> code(
    const QString &secret, KivoDate date, qint64 period, qint64 digits, TOTPAlgorithm algorithm);

// Seconds until the next code, from the period (at least 1) down to 1. An
// instant that cannot come from a clock (not finite, or 2^63 s or more after
// 1970) gives the whole period: no countdown.
qint64 secondsRemaining(KivoDate date, qint64 period);

} // namespace TOTPGenerator
