/*
 * Converts between UTC timestamp texts and microseconds since 1970, and checks typed values that
 * arrive as JSON. readValue keeps strings and booleans as sent, but runs timestamps through
 * parseTimestamp and timestampText, so one instant is stored as one text whatever offset it came
 * with. The parser reports bad text as an empty optional, which readValue turns into a BadRequest
 * naming the field.
 */
#include "backend/FirestoreValues.h"

#include "backend/HttpReplies.h"

#include <charconv>
#include <ctime>

namespace {

int64_t floorDivide(int64_t value, int64_t divisor)
{
    // C++ division rounds toward zero, so a negative value with a remainder needs one step down:
    // -1 / 1'000'000 is 0 and becomes -1. The divisor must be positive.
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

bool readDigits(std::string_view text, size_t position, size_t count, int &value)
{
    // Callers may pass a position near or past the end; this check makes that a plain failure. On
    // failure `value` may hold a partial number.
    if (position + count > text.size())
        return false;
    value = 0;
    for (size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

BadRequest invalidValue(const std::string &fieldName, const std::string &why)
{
    return BadRequest(
        400, "INVALID_ARGUMENT", "Invalid value at 'document.fields[" + fieldName + "]': " + why);
}

} // namespace

namespace FirestoreValues {

std::string timestampText(int64_t microsSinceEpoch)
{
    const int64_t seconds = floorDivide(microsSinceEpoch, 1'000'000);
    // Stays within 0 to 999999 even before 1970: -1 gives second -1 and 999999 micros, which
    // prints as 1969-12-31T23:59:59.999999Z.
    const int64_t micros = microsSinceEpoch - seconds * 1'000'000;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900,
        parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, int(micros));
    return text;
}

std::string timestampTextWithoutFraction(int64_t secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<int64_t> parseTimestamp(std::string_view text)
{
    int year, month, day, hour, minute, second;
    // The shortest form has 19 characters of date and time plus "Z", so the fixed positions below
    // are all inside the text.
    if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month)
        || text[7] != '-' || !readDigits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't')
        || !readDigits(text, 11, 2, hour) || text[13] != ':' || !readDigits(text, 14, 2, minute)
        || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    // timegm would carry an out-of-range part into the next unit instead of failing, so ranges are
    // checked before it runs. A leap second of 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    static const int daysInMonth[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table gives February 29 days, and the second half takes the last one away in common
    // years: 2000-02-29 passes, 1900-02-29 fails.
    if (day > daysInMonth[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;

    size_t position = 19;
    int64_t micros = 0;
    if (position < text.size() && text[position] == '.') {
        ++position;
        size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Digits after the sixth are counted but dropped, so ".1234567" gives 123456 without
            // rounding.
            if (digits < 6)
                micros = micros * 10 + (text[position] - '0');
            ++digits;
            ++position;
        }
        if (digits == 0 || digits > 9)
            return std::nullopt;
        // Short fractions are scaled up to micros: ".25" reads as 25 and becomes 250000.
        for (size_t i = digits; i < 6; ++i)
            micros *= 10;
    }
    int64_t offsetSeconds = 0;
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        int offsetHours, offsetMinutes;
        // `position` is at the sign, with the hours, a colon and the minutes behind it. The
        // colon's bound is tested here; readDigits tests its own.
        if (!readDigits(text, position + 1, 2, offsetHours) || position + 3 >= text.size()
            || text[position + 3] != ':' || !readDigits(text, position + 4, 2, offsetMinutes)
            || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // A positive offset is ahead of UTC and is subtracted below: 12:00:00+02:00 becomes
        // 10:00:00Z.
        offsetSeconds = int64_t(offsetHours * 3600 + offsetMinutes * 60) * (text[position] == '+' ? 1 : -1);
        position += 6;
    } else {
        return std::nullopt;
    }
    // Refuses anything after the zone.
    if (position != text.size())
        return std::nullopt;

    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const int64_t seconds = int64_t(timegm(&parts)) - offsetSeconds;
    // An offset can carry a time past either end of the years a timestamp holds;
    // it could not be written back in this form.
    constexpr int64_t firstSecond = -62'135'596'800; // 0001-01-01T00:00:00Z
    constexpr int64_t lastSecond = 253'402'300'799; // 9999-12-31T23:59:59Z
    if (seconds < firstSecond || seconds > lastSecond)
        return std::nullopt;
    // The year limits above also keep this product well inside 64 bits.
    return seconds * 1'000'000 + micros;
}

Value readValue(const nlohmann::json &value, const std::string &fieldName)
{
    // Exactly one member also means that begin() below points at something.
    if (!value.is_object() || value.size() != 1)
        throw invalidValue(fieldName, "a value holds exactly one typed member");
    const auto member = value.begin();
    const std::string &kind = member.key();
    const nlohmann::json &content = member.value();
    if (kind == "stringValue") {
        if (!content.is_string())
            throw invalidValue(fieldName, "stringValue must be a string");
        return { Kind::string, value };
    }
    if (kind == "booleanValue") {
        if (!content.is_boolean())
            throw invalidValue(fieldName, "booleanValue must be a boolean");
        return { Kind::boolean, value };
    }
    if (kind == "timestampValue") {
        const auto micros = content.is_string() ? parseTimestamp(content.get<std::string>()) : std::nullopt;
        if (!micros)
            throw invalidValue(fieldName, "timestampValue must be an RFC 3339 timestamp");
        // Stored in the normalised form, not as sent: 12:00:00+02:00 is kept as 10:00:00.000000Z,
        // and digits beyond micros are gone.
        return { Kind::timestamp, { { "timestampValue", timestampText(*micros) } } };
    }
    // Values of these kinds are recognised by name alone; their content is not checked, and
    // `stored` is null. Any other name is an error.
    static const char *const otherKinds[] = { "nullValue", "integerValue", "doubleValue", "bytesValue",
        "referenceValue", "geoPointValue", "arrayValue", "mapValue" };
    for (const char *other : otherKinds) {
        if (kind == other)
            return { Kind::other, nlohmann::json() };
    }
    throw invalidValue(fieldName, "unknown value type " + kind);
}

} // namespace FirestoreValues
