#pragma once

#include "backend/ServerClock.h"
#include "backend/Storage.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

// ID tokens (signed with this install's key) and refresh tokens (random,
// stored as digests), and the bearer check every authorised call makes.
class TokenService
{
public:
    TokenService(std::string signingKey, std::string projectId, const ServerClock &clock);

    // Reads the install's signing key, creating it (mode 0600) on first start.
    static std::string loadOrCreateSigningKey(const std::filesystem::path &file);

    std::string issueIdToken(const UserRecord &user) const;
    int64_t idTokenLifetimeSeconds() const { return m_idTokenLifetimeSeconds; }
    void setIdTokenLifetimeSeconds(int64_t seconds) { m_idTokenLifetimeSeconds = seconds; }

    struct IdTokenClaims
    {
        std::string uid;
        int64_t tokenGeneration = 0;
        int64_t expiresAtSeconds = 0;
    };
    // Signature, audience and expiry; the user is checked by authenticate().
    std::optional<IdTokenClaims> verifyIdToken(const std::string &token) const;

    // A new refresh token for the user, recorded in storage.
    std::string issueRefreshToken(Storage &storage, const UserRecord &user) const;
    static std::string refreshTokenDigest(const std::string &token);
    // The user id a refresh token was made for, read from its form alone.
    static std::optional<std::string> uidOfRefreshToken(const std::string &token);

    // The user a request's "Authorization: Bearer" header stands for: a valid
    // ID token of a user who still exists, is enabled and has not been revoked.
    std::optional<UserRecord> authenticate(Storage &storage, const std::string &authorizationHeader) const;

private:
    std::string m_signingKey;
    std::string m_projectId;
    const ServerClock &m_clock;
    std::atomic<int64_t> m_idTokenLifetimeSeconds { 3600 };
};
