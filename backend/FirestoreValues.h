#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Typed document values as the document database writes them on the wire.
namespace FirestoreValues {

// RFC 3339 in UTC with six fractional digits: 2025-01-31T09:05:07.250000Z.
std::string timestampText(int64_t microsSinceEpoch);
// Whole seconds, no fraction: 2025-01-31T09:05:07Z.
std::string timestampTextWithoutFraction(int64_t secondsSinceEpoch);
// Any RFC 3339 instant (fraction up to nine digits, "Z" or an offset).
std::optional<int64_t> parseTimestamp(std::string_view text);

enum class Kind
{
    string,
    boolean,
    timestamp,
    other
};

struct Value
{
    Kind kind = Kind::other;
    nlohmann::json stored; // the normalised value object
};

// Reads one value object such as {"stringValue": "x"}. Throws BadRequest for
// something that is no value at all; values of kinds this server does not
// keep come back as Kind::other.
Value readValue(const nlohmann::json &value, const std::string &fieldName);

} // namespace FirestoreValues
