/*
 * Turns bytes into base64 text and back in two alphabets, draws random bytes and texts from
 * OpenSSL's generator, and wraps its SHA-256, HMAC and comparison calls. Both encoders share one
 * routine and both decoders another; the public functions pick the alphabet and deal with padding.
 * Random texts are built on randomBytes, so a generator failure reaches their callers as an
 * exception, while text that can't be decoded gives an empty optional.
 */
#include "backend/Encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, const char *alphabet, bool pad)
{
    std::string out;
    // Three bytes become four symbols, rounded up: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Where char is signed, a byte such as 0xFF would be sign-extended over its neighbours'
        // bits without the casts. "Man" gives 0x4D616E, which splits into 19, 22, 5 and 46:
        // "TWFu".
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left over fills two symbols, two bytes fill three, with zero bits at the end. "M"
    // becomes "TQ==" with padding and "TQ" without.
    if (rest == 1) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (pad)
            out += "==";
    } else if (rest == 2) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        if (pad)
            out += '=';
    }
    return out;
}

std::array<int8_t, 256> reverseTable(const char *alphabet)
{
    std::array<int8_t, 256> table {};
    // -1 marks a byte outside the alphabet; "=" is one of them.
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[uint8_t(alphabet[i])] = int8_t(i);
    return table;
}

// Decodes groups of symbols; `text` holds no padding here.
std::optional<std::string> decodeSymbols(std::string_view text, const std::array<int8_t, 256> &table)
{
    // A single leftover symbol carries 6 bits, less than a byte, so no encoding has this length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int8_t value = table[uint8_t(c)];
        if (value < 0)
            return std::nullopt;
        // Bits already used drift up and out of the unsigned buffer; only the lowest `bits` are
        // still unread, and the mask below cuts out one byte.
        buffer = (buffer << 6) | uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace

namespace Encoding {

std::string base64Encode(std::string_view bytes)
{
    return encode(bytes, standardAlphabet, true);
}

std::optional<std::string> base64DecodeStrict(std::string_view text)
{
    static const auto table = reverseTable(standardAlphabet);
    // Missing padding is caught here: "TQ" fails and "TQ==" passes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // No encoding ends in more than two "=", so a third one, or one further in, stays in the text
    // and fails the table lookup.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    return decodeSymbols(text.substr(0, text.size() - padding), table);
}

std::string base64UrlEncode(std::string_view bytes)
{
    return encode(bytes, urlAlphabet, false);
}

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    static const auto table = reverseTable(urlAlphabet);
    // Any length but one symbol over a group is accepted; a text with "=" padding fails.
    return decodeSymbols(text, table);
}

std::string randomBytes(size_t count)
{
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        throw std::runtime_error("the system's random generator failed");
    return bytes;
}

namespace {

std::string randomFrom(std::string_view symbols, size_t length)
{
    // Rejection sampling keeps every symbol equally likely.
    const unsigned limit = 256 - (256 % symbols.size());
    // With 62 symbols the limit is 248: bytes 248 to 255 are thrown away, as they would favour the
    // first eight symbols.
    std::string out;
    out.reserve(length);
    // Rejected bytes can leave a round short, so rounds repeat until the text is full. A length of
    // zero draws nothing.
    while (out.size() < length) {
        for (const char byte : randomBytes(length)) {
            if (uint8_t(byte) < limit && out.size() < length)
                out += symbols[uint8_t(byte) % symbols.size()];
        }
    }
    return out;
}

} // namespace

std::string randomAlphanumeric(size_t length)
{
    return randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

std::string randomDigits(size_t length)
{
    return randomFrom("0123456789", length);
}

std::string sha256(std::string_view bytes)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
        reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

std::string hmacSha256(std::string_view key, std::string_view message)
{
    std::string code(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()),
            reinterpret_cast<const unsigned char *>(message.data()), message.size(),
            reinterpret_cast<unsigned char *>(code.data()), &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    // The buffer has room for OpenSSL's longest digest; cut it to the 32 bytes written.
    code.resize(length);
    return code;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp reads a.size() bytes from both sides, so the sizes must match first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isSafeIdentifier(std::string_view text, size_t maximumLength)
{
    if (text.empty() || text.size() > maximumLength)
        return false;
    for (const char c : text) {
        // Spelled-out ranges don't depend on the locale, as isalnum would.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace Encoding
