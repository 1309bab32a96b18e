#pragma once

#include "core/CodedError.h"
#include "core/Provider.h"

#include <QByteArray>
#include <QString>
#include <exception>

// Why an entry could not be encrypted or its ciphertext read.
enum class VaultCiphertextErrorCode
{
    encryptionFailed,
    invalidPayload,
};

class VaultCiphertextError : public CodedError<VaultCiphertextErrorCode>
{
public:
    using CodedError::CodedError;
    const char *what() const noexcept override;
};

// Entries as they reach the server and the cache file: every field but `id` as
// compact JSON, sealed with AES-256-GCM under the account's vault key, in base64.
// Stateless; any thread.
namespace VaultCiphertextCodec {

inline constexpr qsizetype vaultKeySize = 32;

// 32 bytes from the system's secure generator.
QByteArray generateVaultKey();

// Throws encryptionFailed for an entry whose date is not a finite number (it would
// be written as null and could never be read back), or KivoCrypto::CryptoError for
// a vault key that is not 32 bytes.
QString encrypt(const Provider &provider, const QByteArray &vaultKey);

// The entry `id` sealed in `ciphertext`. Throws invalidPayload for text that is
// not strict base64, KivoCrypto::CryptoError for a box too short or that does not
// open under the key, and JSONDecodingError for a payload of the wrong shape.
Provider decrypt(const QString &ciphertext, const QString &id, const QByteArray &vaultKey);

} // namespace VaultCiphertextCodec
