/*
 * Turns passwords into self-describing scrypt strings and checks passwords against them. Hashing
 * and verifying share one derivation step, which waits for a slot in a semaphore owned by the
 * hasher, so the number of scrypt runs in flight stays bounded. Verifying takes its cost from the
 * stored string, so strings made with other costs remain checkable.
 */
#include "backend/PasswordHasher.h"

#include "backend/Encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr size_t saltLength = 16;
constexpr size_t hashLength = 32;
// Ceiling handed to scrypt, which fails when a cost needs more. The main block takes 128 * n * r
// bytes: 128 * 16384 * 8 is 16 MiB for the standard cost.
constexpr uint64_t maximumMemory = 256ull * 1024 * 1024;

bool derive(const std::string &password, const std::string &salt, const PasswordHasher::Cost &cost,
    std::string &out, std::counting_semaphore<64> &slots)
{
    // Blocks until a slot is free. The guard below gives it back on every way out, including an
    // exception from the assignment.
    slots.acquire();
    struct Release
    {
        std::counting_semaphore<64> &slots;
        ~Release() { slots.release(); }
    } release { slots };
    out.assign(hashLength, '\0');
    return EVP_PBE_scrypt(password.data(), password.size(),
               reinterpret_cast<const unsigned char *>(salt.data()), salt.size(), cost.n, cost.r, cost.p,
               maximumMemory, reinterpret_cast<unsigned char *>(out.data()), out.size())
        == 1;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        // Empty pieces are kept, so "a$$b" gives three, and the count checked by verify is exact.
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

bool readNumber(const std::string &text, uint64_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a positive number: "", "0", "16x" and overflowing values are refused.
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

} // namespace

// The core count may be reported as 0, which becomes 2; 64 is the most the semaphore type allows.
PasswordHasher::PasswordHasher(Cost cost)
    : m_cost(cost)
    , m_slots(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 2, 64))
{ }

std::string PasswordHasher::hash(const std::string &password) const
{
    const std::string salt = Encoding::randomBytes(saltLength);
    std::string derived;
    if (!derive(password, salt, m_cost, derived, m_slots))
        throw std::runtime_error("scrypt failed");
    std::string stored = "scrypt$" + std::to_string(m_cost.n) + "$" + std::to_string(m_cost.r) + "$"
        + std::to_string(m_cost.p) + "$" + Encoding::base64Encode(salt) + "$"
        + Encoding::base64Encode(derived);
    OPENSSL_cleanse(derived.data(), derived.size());
    return stored;
}

bool PasswordHasher::verify(const std::string &password, const std::string &stored) const
{
    const auto pieces = split(stored, '$');
    if (pieces.size() != 6 || pieces[0] != "scrypt")
        return false;
    Cost cost {};
    if (!readNumber(pieces[1], cost.n) || !readNumber(pieces[2], cost.r) || !readNumber(pieces[3], cost.p))
        return false;
    const auto salt = Encoding::base64DecodeStrict(pieces[4]);
    const auto expected = Encoding::base64DecodeStrict(pieces[5]);
    if (!salt || !expected)
        return false;
    std::string derived;
    if (!derive(password, *salt, cost, derived, m_slots))
        return false;
    const bool matches = Encoding::constantTimeEquals(derived, *expected);
    OPENSSL_cleanse(derived.data(), derived.size());
    return matches;
}
