#pragma once

#include "core/CodedError.h"
#include "core/WatchVaultSnapshot.h"

#include <QByteArray>
#include <QString>
#include <exception>

// Why a watch snapshot could not be sealed or opened.
enum class WatchSyncErrorCode
{
    invalidPrivateKey,
    invalidPublicKey,
    invalidPayload,
    unsupportedVersion,
    decryptionFailed,
};

class WatchSyncError : public CodedError<WatchSyncErrorCode>
{
public:
    using CodedError::CodedError;
    const char *what() const noexcept override;
};

// A snapshot for the watch: sorted-key JSON, raw DEFLATE, then sealed to the
// watch's X25519 key as 0x01 | ephemeral public key (32) | ChaCha20-Poly1305 box
// (nonce, ciphertext, tag) with the watch-sync label as associated data.
// The desktop application never calls it; stateless, any thread.
namespace WatchSyncCrypto {

inline constexpr quint8 formatByte = 1;
// The largest snapshot JSON accepted when inflating a payload.
inline constexpr qsizetype maximumSnapshotSize = qsizetype(16) * 1024 * 1024;

// Throws invalidPayload, invalidPublicKey, decryptionFailed, CompressionError or
// KivoCrypto::CryptoError.
QByteArray sealSnapshot(const WatchVaultSnapshot &snapshot, const QString &watchPublicKeyBase64);
// Throws invalidPayload, unsupportedVersion, invalidPrivateKey, decryptionFailed or
// JSONDecodingError.
WatchVaultSnapshot openSnapshot(const QByteArray &payload, const QString &privateKeyBase64);

QByteArray seal(const QByteArray &bytes, const QString &recipientPublicKeyBase64);
QByteArray open(const QByteArray &payload, const QString &privateKeyBase64);

// The snapshot JSON alone: sorted keys, dates in seconds since 1970. Encoding
// throws invalidPayload for a number JSON cannot hold; decoding throws JSONDecodingError.
QByteArray encodeSnapshot(const WatchVaultSnapshot &snapshot);
WatchVaultSnapshot decodeSnapshot(const QByteArray &json);

// Throws invalidPrivateKey.
QString publicKey(const QString &privateKeyBase64);

} // namespace WatchSyncCrypto
