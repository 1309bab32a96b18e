#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte and text helpers shared by the services: base64 in both alphabets,
// random material from the system's secure generator, digests.
namespace Encoding {

std::string base64Encode(std::string_view bytes);
// Standard alphabet with "=" padding, on one line; anything else fails.
std::optional<std::string> base64DecodeStrict(std::string_view text);
// URL-safe alphabet without padding (tokens, page tokens).
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string randomBytes(size_t count);
// Letters and digits, uniformly drawn.
std::string randomAlphanumeric(size_t length);
std::string randomDigits(size_t length);

std::string sha256(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);
bool constantTimeEquals(std::string_view a, std::string_view b);

// A non-empty text of plain ASCII letters, digits, "-" and "_" only.
bool isSafeIdentifier(std::string_view text, size_t maximumLength = 128);

} // namespace Encoding
