#pragma once

#include "core/CodedError.h"

#include <QByteArray>
#include <QString>
#include <exception>

// Why a pairing key, envelope or code could not be used.
enum class DevicePairingErrorCode
{
    invalidPrivateKey,
    invalidPublicKey,
    invalidEnvelope,
    encryptionFailed,
    decryptionFailed,
};

class DevicePairingError : public CodedError<DevicePairingErrorCode>
{
public:
    using CodedError::CodedError;
    const char *what() const noexcept override;
};

// An X25519 key pair of a device that is to receive the vault key; raw keys in base64.
struct DevicePairingKeyPair
{
    QString privateKeyBase64;
    QString publicKeyBase64;

    bool operator==(const DevicePairingKeyPair &) const = default;
};

// The vault key sealed for another device, as the JSON object both devices exchange.
struct VaultKeyTransferEnvelope
{
    static constexpr qint64 currentVersion = 1;
    static inline const QString currentAlgorithm = QStringLiteral("Curve25519+ChaChaPoly");

    qint64 version = currentVersion;
    QString algorithm = currentAlgorithm;
    QString senderPublicKey; // base64 of the ephemeral X25519 public key
    QString ciphertext; // base64 of the ChaCha20-Poly1305 box, combined form

    bool operator==(const VaultKeyTransferEnvelope &) const = default;
};

// The cryptography of a device pairing: X25519 key pairs, the vault key sealed to
// the receiving device (X25519, HKDF-SHA256, ChaCha20-Poly1305), fingerprints of
// public keys, and HMAC-SHA256 codes keyed by the pairing secret from the QR code.
// Stateless; any thread.
namespace DevicePairingCrypto {

inline constexpr qsizetype minimumSecretSize = 16;

DevicePairingKeyPair generateKeyPair();

// The envelope's compact JSON text, to be sent and authenticated exactly as
// returned. Throws invalidPublicKey, or encryptionFailed (also for a vault key
// that is not 32 bytes: the other device could never use it).
QString sealVaultKey(const QByteArray &vaultKey, const QString &recipientPublicKeyBase64);

// The vault key from an envelope text exactly as received. `version` and
// `algorithm` are read but not compared. Throws invalidEnvelope (also when it
// opens to a key that is not 32 bytes), invalidPrivateKey, invalidPublicKey,
// encryptionFailed or decryptionFailed.
QByteArray openVaultKey(const QString &envelopeJSON, const QString &privateKeyBase64);

// base64(SHA-256(raw public key)). Throws invalidPublicKey.
QString fingerprint(const QString &publicKeyBase64);
// Whether `fingerprint` is that of the key, compared in constant time. Never throws.
bool fingerprintMatches(const QString &publicKeyBase64, const QString &fingerprint);

// 32 random bytes in base64.
QString generatePairingSecret();

// base64(HMAC-SHA256) of the text's UTF-8 bytes, keyed by the decoded secret
// (at least 16 bytes, else invalidPrivateKey).
QString authenticateMessage(const QString &message, const QString &secretBase64);
// The same over the key's 32 raw bytes. Throws invalidPrivateKey or invalidPublicKey.
QString authenticatePublicKey(const QString &publicKeyBase64, const QString &secretBase64);

// Whether `code` is the full-length code of the text under the secret, compared in
// constant time. Any secret that decodes is used. Never throws.
bool verifyMessage(const QString &message, const QString &code, const QString &secretBase64);
bool verifyPublicKey(const QString &publicKeyBase64, const QString &code, const QString &secretBase64);

// The envelope's JSON form; parseEnvelope throws invalidEnvelope.
QString encodeEnvelope(const VaultKeyTransferEnvelope &envelope);
VaultKeyTransferEnvelope parseEnvelope(const QString &envelopeJSON);

} // namespace DevicePairingCrypto
