#pragma once

#include "core/CodedError.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// Why a vault key could not be wrapped or unwrapped with the recovery passphrase.
enum class PasswordCryptoErrorCode
{
    encryptionFailed,
    decryptionFailed,
    incorrectPassphrase,
    invalidWrappedKey,
    keyDerivationFailed,
};

class PasswordCryptoError : public CodedError<PasswordCryptoErrorCode>
{
public:
    using CodedError::CodedError;
    const char *what() const noexcept override;
};

// The vault key wrapped by the user's recovery passphrase (PBKDF2-HMAC-SHA256 and
// AES-256-GCM), the key check value sent beside it, and the passphrase rules.
// Stateless; every function may run on any thread. Wrap and unwrap take a full key
// derivation (hundreds of milliseconds): keep them off the UI thread.
namespace PasswordCrypto {

inline constexpr int minimumPassphraseLength = 12;
inline constexpr int minimumDistinctCharacters = 5;
inline constexpr quint32 currentIterations = 600'000;
inline constexpr quint32 unversionedIterations = 100'000;
inline constexpr quint32 minimumIterations = 100'000;
inline constexpr quint32 maximumIterations = 10'000'000;
inline constexpr qsizetype saltSize = 16;
inline constexpr qsizetype vaultKeySize = 32;

// "v2$600000$" + base64(salt | nonce | ciphertext | tag). Throws encryptionFailed
// for a key that is not 32 bytes (it could never be unwrapped), keyDerivationFailed,
// or KivoCrypto::CryptoError from the cipher.
QString wrapVaultKey(const QByteArray &vaultKey, const QString &passphrase);

// Reads the versioned text and the older bare payload (100,000 iterations). Throws
// invalidWrappedKey for malformed text or an opened key that is not 32 bytes,
// keyDerivationFailed, or incorrectPassphrase when the box does not open.
QByteArray unwrapVaultKey(const QString &wrappedKey, const QString &passphrase);

// base64(HMAC-SHA256(key: vault key, message: the key check label)).
QString vaultKeyCheck(const QByteArray &vaultKey);

// The message of the first passphrase rule broken, or nothing when acceptable.
std::optional<QString> passphraseIssue(const QString &passphrase);

// PBKDF2-HMAC-SHA256 over the passphrase's UTF-8 bytes exactly as given; 32 bytes.
// Throws keyDerivationFailed.
QByteArray deriveKey(const QString &passphrase, const QByteArray &salt, quint32 iterations);

QByteArray randomBytes(qsizetype count);

} // namespace PasswordCrypto
