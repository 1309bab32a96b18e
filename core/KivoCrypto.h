#pragma once

#include "core/CodedError.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// Thin wrappers over OpenSSL's EVP interfaces: the only place in the code base
// that talks to libcrypto. Everything above works on QByteArray and gets a
// CryptoError when a primitive refuses.
namespace KivoCrypto {

// A primitive refused its input or failed to authenticate.
enum class CryptoErrorCode
{
    incorrectKeySize, // a key of a length the algorithm does not take
    incorrectParameterSize, // a nonce of the wrong length, a box too short to hold nonce and tag
    authenticationFailure, // an AEAD tag that does not verify
    invalidKeyAgreement, // an X25519 agreement that gives the all-zero secret
    operationFailed, // libcrypto itself reported an error
};

class CryptoError : public CodedError<CryptoErrorCode>
{
public:
    using CodedError::CodedError;
    const char *what() const noexcept override;
};

inline constexpr qsizetype aeadKeySize = 32;
inline constexpr qsizetype aeadNonceSize = 12;
inline constexpr qsizetype aeadTagSize = 16;
inline constexpr qsizetype x25519KeySize = 32;

// Bytes from the system's cryptographically secure generator. Throws operationFailed
// only when the generator itself is broken.
QByteArray randomBytes(qsizetype count);

// Overwrites the buffer in place (after detaching it from any shared copy).
void wipe(QByteArray &bytes);

// Wipes a local secret when the scope ends, whichever way it ends.
class ScopedWipe
{
public:
    explicit ScopedWipe(QByteArray &bytes)
        : m_bytes(bytes)
    { }
    ~ScopedWipe() { wipe(m_bytes); }
    ScopedWipe(const ScopedWipe &) = delete;
    ScopedWipe &operator=(const ScopedWipe &) = delete;

private:
    QByteArray &m_bytes;
};

// Equal length and equal bytes, compared in time independent of the contents.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// Standard alphabet, "=" padding, one line.
QString encodeBase64(const QByteArray &bytes);
// Strict: length a multiple of four, only the standard alphabet, padding only at
// the end and only as much as needed. Anything else, white space included, gives nothing.
std::optional<QByteArray> decodeBase64(const QString &text);

QByteArray sha256(const QByteArray &data);

enum class HashFunction
{
    sha1,
    sha256,
    sha512
};
QByteArray hmac(HashFunction hash, const QByteArray &key, const QByteArray &message);
// Full-length codes only: a truncated code never verifies.
bool hmacVerify(HashFunction hash, const QByteArray &key, const QByteArray &message, const QByteArray &code);

// RFC 5869. Throws incorrectParameterSize beyond 255 digests of output.
QByteArray hkdfSha256(
    const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, qsizetype outputLength);

// RFC 8018 with HMAC-SHA256. Throws operationFailed when libcrypto refuses the
// parameters (a zero iteration count, for one).
QByteArray pbkdf2HmacSha256(
    const QByteArray &password, const QByteArray &salt, quint32 iterations, qsizetype outputLength);

// AEADs in the combined form shared with other devices: nonce (12) + ciphertext +
// tag (16). The key must be 32 bytes. Sealing draws a fresh random nonce; the
// WithNonce forms take a given one, which must be 12 bytes (known-answer tests).
QByteArray aesGcmSeal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad = {});
QByteArray aesGcmSealWithNonce(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad = {});
QByteArray aesGcmOpen(const QByteArray &key, const QByteArray &combined, const QByteArray &aad = {});
QByteArray chaChaPolySeal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad = {});
QByteArray chaChaPolySealWithNonce(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad = {});
QByteArray chaChaPolyOpen(const QByteArray &key, const QByteArray &combined, const QByteArray &aad = {});
// Fetches the vault's cipher ahead of its first use, from any thread: the first
// fetch sets up libcrypto's algorithms, a few milliseconds.
void prepareVaultCipher();

// X25519 raw keys (32 bytes each).
struct X25519KeyPair
{
    QByteArray privateKey;
    QByteArray publicKey;
};
X25519KeyPair x25519GenerateKeyPair();
// Nothing when the private key is not 32 bytes.
std::optional<QByteArray> x25519PublicKey(const QByteArray &privateKey);
// Throws incorrectKeySize for keys that are not 32 bytes and invalidKeyAgreement
// when the peer is a low-order point (the secret would be all zeros).
QByteArray x25519SharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey);

} // namespace KivoCrypto
