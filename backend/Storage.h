#pragma once

#include "backend/Database.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct UserRecord
{
    std::string uid;
    std::string email;
    std::string passwordHash;
    bool disabled = false;
    // Raised by a password reset or a revocation: tokens of an older
    // generation are refused.
    int64_t tokenGeneration = 0;
    int64_t createdAtMicros = 0;
    std::optional<std::string> vaultKeyCheck;
};

struct StoredDocument
{
    std::string path;
    nlohmann::json fields = nlohmann::json::object();
    int64_t createTimeMicros = 0;
    int64_t updateTimeMicros = 0;
};

struct PairingSessionRecord
{
    std::string sessionId;
    std::string owner;
    std::string mode;
    std::string status;
    int64_t createdAtSeconds = 0;
    int64_t expiresAtSeconds = 0;
    std::string verificationCode;
    std::string desktopDeviceName;
    std::optional<std::string> mobileDeviceName;
    std::optional<std::string> desktopPublicKey;
    std::optional<std::string> mobilePublicKey;
    std::optional<std::string> mobileKeyProof;
    std::optional<std::string> encryptedVaultKeyEnvelope;
    std::optional<std::string> envelopeProof;
};

struct RefreshTokenRecord
{
    std::string uid;
    int64_t tokenGeneration = 0;
};

struct ResetCodeRecord
{
    std::string uid;
    int64_t expiresAtMicros = 0;
};

// Everything the server keeps, in one SQLite database. Each call is atomic;
// inTransaction() groups several into one.
class Storage
{
public:
    explicit Storage(const std::string &databasePath);

    void inTransaction(const std::function<void()> &work);

    // Users
    std::optional<UserRecord> userById(const std::string &uid);
    std::optional<UserRecord> userByEmail(const std::string &email);
    // False when the e-mail address is taken.
    bool insertUser(const UserRecord &user);
    void updatePassword(const std::string &uid, const std::string &passwordHash);
    void setDisabled(const std::string &uid, bool disabled);
    void raiseTokenGeneration(const std::string &uid);
    void setVaultKeyCheck(const std::string &uid, const std::string &check);
    // The user with every document, pairing session, token and reset code;
    // only the bare user id is remembered as deleted.
    void deleteUserAndData(const std::string &uid, int64_t nowMicros);
    bool wasDeleted(const std::string &uid);

    // Refresh tokens, kept only as digests.
    void insertRefreshToken(
        const std::string &digest, const std::string &uid, int64_t generation, int64_t issuedAtMicros);
    std::optional<RefreshTokenRecord> refreshToken(const std::string &digest);
    int64_t refreshTokenCount(const std::string &uid);

    // Password-reset codes, kept only as digests.
    void insertResetCode(const std::string &digest, const std::string &uid, int64_t expiresAtMicros);
    std::optional<ResetCodeRecord> resetCode(const std::string &digest);
    void deleteResetCodes(const std::string &uid);
    int64_t resetCodeCount(const std::string &uid);

    // Documents
    std::optional<StoredDocument> document(const std::string &path);
    // Documents of one collection ordered by id, starting after `afterId`.
    std::vector<StoredDocument> listDocuments(
        const std::string &collectionPath, const std::string &afterId, int limit);
    void putDocument(const StoredDocument &document, const std::string &owner);
    void deleteDocument(const std::string &path);
    int64_t documentCount(const std::string &owner);

    // Pairing sessions
    void insertPairingSession(const PairingSessionRecord &session);
    std::optional<PairingSessionRecord> pairingSession(const std::string &sessionId);
    void updatePairingSession(const PairingSessionRecord &session);
    // Open sessions past their end become expired and lose their key material.
    void expireDuePairingSessions(int64_t nowSeconds);
    void deleteFinishedPairingSessions(const std::string &owner, int64_t olderThanSeconds);
    int64_t pairingSessionCount(const std::string &owner);

private:
    void createSchema();
    Database m_database;
};

// "users/abc/providers/x" -> ("users/abc/providers", "x")
std::pair<std::string, std::string> splitDocumentPath(const std::string &path);
