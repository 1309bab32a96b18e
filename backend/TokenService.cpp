/*
 * Issues and checks the two kinds of token a user holds. An ID token is a JWT signed with
 * HMAC-SHA256: verifyIdToken() judges it without storage, then authenticate() loads the user to
 * catch what changed since it was issued. A refresh token is the user id and random bytes; storage
 * receives its digest, and the text itself is handed to the caller once. The signing key is loaded
 * or made before construction, and a different key makes earlier ID tokens fail.
 */
#include "backend/TokenService.h"

#include "backend/Encoding.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t signingKeyLength = 32;
constexpr size_t refreshSecretLength = 32;
// The user id must not contain this character, because uidOfRefreshToken() cuts at the first one.
// The base64url alphabet does not include it.
constexpr char refreshSeparator = '.';

std::string systemError(const std::string &what, const std::filesystem::path &file)
{
    return what + " " + file.string() + ": " + std::strerror(errno);
}

// Reads until end of file and retries when a signal interrupts. A read error also ends the loop
// and returns what came so far, so the caller has to check the length.
std::string readAll(int descriptor)
{
    std::string content;
    char buffer[256];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return content;
        content.append(buffer, size_t(count));
    }
}

} // namespace

TokenService::TokenService(std::string signingKey, std::string projectId, const ServerClock &clock)
    : m_signingKey(std::move(signingKey))
    , m_projectId(std::move(projectId))
    , m_clock(clock)
{ }

std::string TokenService::loadOrCreateSigningKey(const std::filesystem::path &file)
{
    // With O_NOFOLLOW a symbolic link under this name fails with ELOOP. That is not ENOENT, so it
    // ends in an exception and not in a new key.
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor >= 0) {
        struct stat status
        {
        };
        // The mask 077 covers the rights of group and others: 0644 leaves 044 and is reset, 0600
        // leaves 0.
        if (::fstat(descriptor, &status) == 0 && (status.st_mode & 077) != 0)
            ::fchmod(descriptor, 0600); // Someone widened it; the key must stay private.
        std::string key = readAll(descriptor);
        ::close(descriptor);
        // A wrong length stops the start instead of quietly making a new key, which would
        // invalidate the ID tokens in use.
        if (key.size() != signingKeyLength)
            throw std::runtime_error(
                "the token key " + file.string() + " is damaged; remove it to make a new one");
        return key;
    }
    // A missing file alone leads on to creation. After another error, such as denied access, the
    // rename below could replace a key that exists.
    if (errno != ENOENT)
        throw std::runtime_error(systemError("cannot read", file));

    std::string key = Encoding::randomBytes(signingKeyLength);
    // The key is written under a second name and then renamed, which is atomic, so a crash cannot
    // leave half a key under the real name. The unlink clears a leftover of an interrupted start,
    // on which O_EXCL would fail.
    const auto temporary = file.string() + ".new";
    ::unlink(temporary.c_str());
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        throw std::runtime_error(systemError("cannot create", temporary));
    // A short write counts as failure. The fsync comes before the rename, or the final name could
    // point to unwritten data after a power cut.
    const bool written
        = ::write(descriptor, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error(systemError("cannot write", file));
    return key;
}

std::string TokenService::issueIdToken(const UserRecord &user) const
{
    const int64_t now = m_clock.nowSeconds();
    static const std::string header = Encoding::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const nlohmann::json claims = {
        { "iss", "kivo-backend/" + m_projectId },
        { "aud", m_projectId },
        { "sub", user.uid },
        { "user_id", user.uid },
        { "email", user.email },
        { "iat", now },
        { "exp", now + m_idTokenLifetimeSeconds.load() },
        { "gen", user.tokenGeneration },
    };
    const std::string signingInput = header + "." + Encoding::base64UrlEncode(claims.dump());
    return signingInput + "." + Encoding::base64UrlEncode(Encoding::hmacSha256(m_signingKey, signingInput));
}

std::optional<TokenService::IdTokenClaims> TokenService::verifyIdToken(const std::string &token) const
{
    const auto firstDot = token.find('.');
    const auto lastDot = token.rfind('.');
    // Two different dots are needed: in "a.b" both searches find position 1 and the token is
    // refused.
    if (firstDot == std::string::npos || firstDot == lastDot)
        return std::nullopt;
    const std::string signingInput = token.substr(0, lastDot);
    const auto signature = Encoding::base64UrlDecode(std::string_view(token).substr(lastDot + 1));
    // The signature is checked before the payload is decoded, so the JSON parser sees nothing that
    // was not signed with this key. The header is not read; its "alg" has no influence on the
    // method used.
    if (!signature
        || !Encoding::constantTimeEquals(*signature, Encoding::hmacSha256(m_signingKey, signingInput)))
        return std::nullopt;
    const auto payload
        = Encoding::base64UrlDecode(std::string_view(token).substr(firstDot + 1, lastDot - firstDot - 1));
    if (!payload)
        return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value, which fails is_object().
    const auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("aud") || claims["aud"] != m_projectId)
        return std::nullopt;
    // Presence and type are tested first because get() throws on a wrong type and a const lookup
    // needs an existing key.
    if (!claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("exp")
        || !claims["exp"].is_number_integer() || !claims.contains("gen")
        || !claims["gen"].is_number_integer())
        return std::nullopt;
    IdTokenClaims result { claims["sub"].get<std::string>(), claims["gen"].get<int64_t>(),
        claims["exp"].get<int64_t>() };
    // The expiry second itself is already too late: issued at 1000 for 3600 seconds, a token
    // passes at 4599 and fails at 4600.
    if (result.expiresAtSeconds <= m_clock.nowSeconds())
        return std::nullopt;
    return result;
}

std::string TokenService::issueRefreshToken(Storage &storage, const UserRecord &user) const
{
    // The user id travels in the token so that a token of a deleted user can
    // still be told apart from a made-up one after every trace of it is gone.
    std::string token
        = user.uid + refreshSeparator + Encoding::base64UrlEncode(Encoding::randomBytes(refreshSecretLength));
    storage.insertRefreshToken(
        refreshTokenDigest(token), user.uid, user.tokenGeneration, m_clock.nowMicros());
    return token;
}

std::string TokenService::refreshTokenDigest(const std::string &token)
{
    // No salt goes in, so the same token gives the same digest and can be looked up by it.
    return Encoding::sha256(token);
}

// Proves nothing about the token: "abc.xyz" yields "abc" whether or not it was ever issued. That
// takes a lookup of the digest.
std::optional<std::string> TokenService::uidOfRefreshToken(const std::string &token)
{
    const auto separator = token.find(refreshSeparator);
    if (separator == std::string::npos)
        return std::nullopt;
    std::string uid = token.substr(0, separator);
    if (!Encoding::isSafeIdentifier(uid))
        return std::nullopt;
    return uid;
}

std::optional<UserRecord> TokenService::authenticate(
    Storage &storage, const std::string &authorizationHeader) const
{
    constexpr std::string_view scheme = "Bearer ";
    // The scheme is compared without regard to case. A header of just the seven characters "Bearer
    // " is refused, so the token passed on is not empty.
    if (authorizationHeader.size() <= scheme.size()
        || strncasecmp(authorizationHeader.c_str(), scheme.data(), scheme.size()) != 0)
        return std::nullopt;
    const auto claims = verifyIdToken(authorizationHeader.substr(scheme.size()));
    if (!claims)
        return std::nullopt;
    auto user = storage.userById(claims->uid);
    // An equal generation passes. As the user is loaded for each call, disabling or revoking works
    // at once and need not wait for the token to expire.
    if (!user || user->disabled || claims->tokenGeneration < user->tokenGeneration)
        return std::nullopt;
    return user;
}
