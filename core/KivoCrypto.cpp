/*
 * Turns byte arrays into random data, digests, MACs, derived keys, sealed boxes and X25519 secrets
 * through libcrypto's EVP calls. Both ciphers share aeadSeal and aeadOpen, both key derivations
 * end in deriveWithKdf, and a raw private key is loaded through x25519Private. A refusal by
 * libcrypto passes through require or fail and leaves as a CryptoError, while unique_ptr owners
 * free the contexts and keys during unwinding. The state that outlives a call is the fetched
 * algorithms, held in function-local statics.
 */
#include "core/KivoCrypto.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace KivoCrypto {

namespace {

// These deleters let unique_ptr release libcrypto handles, so an exception from require between
// creation and return leaks none of them. unique_ptr skips the deleter for a null pointer.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
struct KdfContextFree
{
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, KdfContextFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

[[noreturn]] void fail(CryptoError::Code code)
{
    throw CryptoError(code);
}

// Turns a failed libcrypto result into an exception. Callers spell out `== 1` because some EVP
// functions return negative values on failure, which would count as true here.
void require(bool condition)
{
    if (!condition)
        fail(CryptoError::Code::operationFailed);
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// Fetched algorithms are immutable and reference counted; fetching once keeps
// per-call cost down when a whole vault is decrypted.
const EVP_CIPHER *fetchedCipher(const char *name)
{
    // The null library context and property query select libcrypto's defaults. The reference that
    // the fetch returns is not released here; aesGcm and chaChaPoly keep it in a static for the
    // rest of the process.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    require(cipher);
    return cipher;
}

const EVP_CIPHER *aesGcm()
{
    // C++ runs this initialiser once and makes concurrent first callers wait. If the fetch throws,
    // the static stays uninitialised and the next call tries again.
    static const EVP_CIPHER *cipher = fetchedCipher("AES-256-GCM");
    return cipher;
}

const EVP_CIPHER *chaChaPoly()
{
    static const EVP_CIPHER *cipher = fetchedCipher("ChaCha20-Poly1305");
    return cipher;
}

EVP_KDF *fetchedKdf(const char *name)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    require(kdf);
    return kdf;
}

QByteArray deriveWithKdf(EVP_KDF *kdf, OSSL_PARAM *params, qsizetype outputLength)
{
    // Each derivation gets a new context, so no key material carries over between calls through
    // the shared kdf. The entries in params point at the caller's buffers, which must stay alive
    // until EVP_KDF_derive returns.
    KdfContext context(EVP_KDF_CTX_new(kdf));
    require(context != nullptr);
    QByteArray output(outputLength, Qt::Uninitialized);
    if (EVP_KDF_derive(context.get(), bytes(output), size_t(output.size()), params) != 1) {
        wipe(output);
        fail(CryptoError::Code::operationFailed);
    }
    return output;
}

const char *digestName(HashFunction hash)
{
    switch (hash) {
    case HashFunction::sha1:
        return "SHA1";
    case HashFunction::sha256:
        return "SHA256";
    case HashFunction::sha512:
        return "SHA512";
    }
    return "SHA256";
}

// Encrypts into one buffer laid out as nonce, ciphertext and tag: 5 bytes of plaintext give 12 + 5
// + 16 = 33 bytes. Reusing a nonce under the same key breaks both AEADs, so a caller that supplies
// the nonce must not repeat it.
QByteArray aeadSeal(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &nonce,
    const QByteArray &plaintext, const QByteArray &aad)
{
    if (key.size() != aeadKeySize)
        fail(CryptoError::Code::incorrectKeySize);
    if (nonce.size() != aeadNonceSize)
        fail(CryptoError::Code::incorrectParameterSize);

    CipherContext context(EVP_CIPHER_CTX_new());
    require(context != nullptr);
    require(EVP_EncryptInit_ex2(context.get(), cipher, bytes(key), bytes(nonce), nullptr) == 1);

    QByteArray combined(aeadNonceSize + plaintext.size() + aeadTagSize, Qt::Uninitialized);
    std::copy(nonce.cbegin(), nonce.cend(), combined.begin());
    unsigned char *out = bytes(combined) + aeadNonceSize;
    int written = 0;
    // A null output pointer tells EVP that these bytes are authenticated without being encrypted.
    // They must go in before the plaintext, and aeadOpen needs the identical aad for its tag to
    // match.
    if (!aad.isEmpty())
        require(EVP_EncryptUpdate(context.get(), nullptr, &written, bytes(aad), int(aad.size())) == 1);
    int ciphertextLength = 0;
    if (!plaintext.isEmpty()) {
        require(
            EVP_EncryptUpdate(context.get(), out, &written, bytes(plaintext), int(plaintext.size())) == 1);
        ciphertextLength = written;
    }
    // Both ciphers work as streams and hold back no partial block, so the final call adds no
    // bytes. It completes the tag, which can be read only afterwards.
    require(EVP_EncryptFinal_ex(context.get(), out + ciphertextLength, &written) == 1);
    ciphertextLength += written;
    require(ciphertextLength == plaintext.size());
    require(
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, int(aeadTagSize), out + ciphertextLength)
        == 1);
    return combined;
}

QByteArray aeadOpen(
    const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &combined, const QByteArray &aad)
{
    if (key.size() != aeadKeySize)
        fail(CryptoError::Code::incorrectKeySize);
    // The shortest box accepted is 12 + 16 = 28 bytes and holds an empty plaintext. Without this
    // check the length below could become negative and the reads could run past the data.
    if (combined.size() < aeadNonceSize + aeadTagSize)
        fail(CryptoError::Code::incorrectParameterSize);
    const qsizetype ciphertextLength = combined.size() - aeadNonceSize - aeadTagSize;
    const unsigned char *nonce = bytes(combined);
    const unsigned char *ciphertext = nonce + aeadNonceSize;
    QByteArray tag = combined.right(aeadTagSize);

    CipherContext context(EVP_CIPHER_CTX_new());
    require(context != nullptr);
    require(EVP_DecryptInit_ex2(context.get(), cipher, bytes(key), nonce, nullptr) == 1);
    int written = 0;
    if (!aad.isEmpty())
        require(EVP_DecryptUpdate(context.get(), nullptr, &written, bytes(aad), int(aad.size())) == 1);
    QByteArray plaintext(ciphertextLength, Qt::Uninitialized);
    int plaintextLength = 0;
    if (ciphertextLength > 0) {
        require(
            EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, ciphertext, int(ciphertextLength))
            == 1);
        plaintextLength = written;
    }
    require(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, int(aeadTagSize), bytes(tag)) == 1);
    // EVP_DecryptUpdate has already written plaintext that is not yet authenticated. The final
    // call compares the tag; on a mismatch, from a wrong key, a changed box or a different aad,
    // the buffer is wiped and the caller gets the exception instead of the bytes.
    if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + plaintextLength, &written) != 1) {
        wipe(plaintext);
        fail(CryptoError::Code::authenticationFailure);
    }
    return plaintext;
}

Pkey x25519Private(const QByteArray &privateKey)
{
    if (privateKey.size() != x25519KeySize)
        fail(CryptoError::Code::incorrectKeySize);
    Pkey key(EVP_PKEY_new_raw_private_key_ex(
        nullptr, "X25519", nullptr, bytes(privateKey), size_t(privateKey.size())));
    require(key != nullptr);
    return key;
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    QByteArray publicKey(x25519KeySize, Qt::Uninitialized);
    size_t length = size_t(publicKey.size());
    require(
        EVP_PKEY_get_raw_public_key(key, bytes(publicKey), &length) == 1 && length == size_t(x25519KeySize));
    return publicKey;
}

} // namespace

const char *CryptoError::what() const noexcept
{
    switch (code()) {
    case Code::incorrectKeySize:
        return "The key has the wrong size.";
    case Code::incorrectParameterSize:
        return "A parameter has the wrong size.";
    case Code::authenticationFailure:
        return "The data could not be authenticated.";
    case Code::invalidKeyAgreement:
        return "The key agreement gave an invalid secret.";
    case Code::operationFailed:
        return "The cryptographic operation failed.";
    }
    return "The cryptographic operation failed.";
}

QByteArray randomBytes(qsizetype count)
{
    QByteArray output(count, Qt::Uninitialized);
    if (count > 0)
        require(RAND_bytes(bytes(output), int(count)) == 1);
    return output;
}

void wipe(QByteArray &bytes)
{
    // Clearing alone would release the memory with the secret still in it. OPENSSL_cleanse is used
    // because a compiler may drop a plain memset on a buffer that is about to be freed.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Lengths are compared openly, so the constant-time promise covers the contents alone.
    // CRYPTO_memcmp needs two buffers of equal size.
    if (a.size() != b.size())
        return false;
    return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString encodeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Qt's own strict mode still accepts missing padding, so the shape is checked here.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Padding may only trail: "Zg==" passes, "Zg=a" stops at the "a" because padding is already 1,
    // and "Z===" is refused below for its three signs. Empty text passes and decodes to an empty
    // array, which differs from no result.
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool inAlphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
            || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!inAlphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

QByteArray sha256(const QByteArray &data)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    require(
        EVP_Digest(data.constData(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) == 1
        && length == 32);
    return digest;
}

QByteArray hmac(HashFunction hash, const QByteArray &key, const QByteArray &message)
{
    // The buffer has room for the largest digest and is cut to the real size afterwards: 20 bytes
    // for sha1, 32 for sha256 and 64 for sha512.
    QByteArray code(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t length = 0;
    // A QByteArray's data pointer is never null, so an empty key is a real empty key.
    require(
        EVP_Q_mac(nullptr, "HMAC", nullptr, digestName(hash), nullptr, key.constData(), size_t(key.size()),
            bytes(message), size_t(message.size()), bytes(code), size_t(code.size()), &length)
        != nullptr);
    code.truncate(qsizetype(length));
    return code;
}

// The code is computed afresh and compared without an early exit at the first difference, so
// timing does not tell how many leading bytes matched.
bool hmacVerify(HashFunction hash, const QByteArray &key, const QByteArray &message, const QByteArray &code)
{
    return constantTimeEquals(hmac(hash, key, message), code);
}

QByteArray hkdfSha256(
    const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info, qsizetype outputLength)
{
    // At most 255 blocks of the hash's 32 bytes.
    constexpr qsizetype maximumOutputLength = qsizetype(255) * 32;
    // The limit is 255 * 32 = 8160 bytes: 8160 passes, and 8161 throws before libcrypto is called.
    if (outputLength <= 0 || outputLength > maximumOutputLength)
        fail(CryptoError::Code::incorrectParameterSize);
    static EVP_KDF *kdf = fetchedKdf("HKDF");
    char digest[] = "SHA256";
    // The parameters hold pointers rather than copies, so digest and the arguments must outlive
    // the derivation. The const_casts satisfy the constructors' signatures; HKDF reads these
    // buffers without writing to them.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_KEY, const_cast<char *>(inputKey.constData()), size_t(inputKey.size())),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.constData()), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char *>(info.constData()), size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    return deriveWithKdf(kdf, params, outputLength);
}

QByteArray pbkdf2HmacSha256(
    const QByteArray &password, const QByteArray &salt, quint32 iterations, qsizetype outputLength)
{
    if (outputLength <= 0)
        fail(CryptoError::Code::incorrectParameterSize);
    static EVP_KDF *kdf = fetchedKdf("PBKDF2");
    char digest[] = "SHA256";
    // Widened to match OSSL_PARAM_construct_uint64, which keeps the address of this variable; it
    // therefore has to live until deriveWithKdf returns.
    uint64_t iterationCount = iterations;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_PASSWORD, const_cast<char *>(password.constData()), size_t(password.size())),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.constData()), size_t(salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterationCount),
        OSSL_PARAM_construct_end(),
    };
    return deriveWithKdf(kdf, params, outputLength);
}

QByteArray aesGcmSeal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad)
{
    return aeadSeal(aesGcm(), key, randomBytes(aeadNonceSize), plaintext, aad);
}

QByteArray aesGcmSealWithNonce(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad)
{
    return aeadSeal(aesGcm(), key, nonce, plaintext, aad);
}

void prepareVaultCipher()
{
    aesGcm();
}

QByteArray aesGcmOpen(const QByteArray &key, const QByteArray &combined, const QByteArray &aad)
{
    return aeadOpen(aesGcm(), key, combined, aad);
}

QByteArray chaChaPolySeal(const QByteArray &key, const QByteArray &plaintext, const QByteArray &aad)
{
    return aeadSeal(chaChaPoly(), key, randomBytes(aeadNonceSize), plaintext, aad);
}

QByteArray chaChaPolySealWithNonce(
    const QByteArray &key, const QByteArray &nonce, const QByteArray &plaintext, const QByteArray &aad)
{
    return aeadSeal(chaChaPoly(), key, nonce, plaintext, aad);
}

QByteArray chaChaPolyOpen(const QByteArray &key, const QByteArray &combined, const QByteArray &aad)
{
    return aeadOpen(chaChaPoly(), key, combined, aad);
}

X25519KeyPair x25519GenerateKeyPair()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    require(key != nullptr);
    X25519KeyPair pair;
    pair.privateKey = QByteArray(x25519KeySize, Qt::Uninitialized);
    size_t length = size_t(pair.privateKey.size());
    require(EVP_PKEY_get_raw_private_key(key.get(), bytes(pair.privateKey), &length) == 1
        && length == size_t(x25519KeySize));
    pair.publicKey = rawPublicKey(key.get());
    return pair;
}

std::optional<QByteArray> x25519PublicKey(const QByteArray &privateKey)
{
    // The size is checked first because x25519Private throws on a bad length, whereas this
    // function reports it as no result. The temporary key below lives until the full expression
    // ends, after rawPublicKey has copied the bytes.
    if (privateKey.size() != x25519KeySize)
        return std::nullopt;
    return rawPublicKey(x25519Private(privateKey).get());
}

QByteArray x25519SharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey)
{
    if (peerPublicKey.size() != x25519KeySize)
        fail(CryptoError::Code::incorrectKeySize);
    Pkey ownKey = x25519Private(privateKey);
    Pkey peerKey(EVP_PKEY_new_raw_public_key_ex(
        nullptr, "X25519", nullptr, bytes(peerPublicKey), size_t(peerPublicKey.size())));
    require(peerKey != nullptr);
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, ownKey.get(), nullptr));
    require(context != nullptr);
    require(EVP_PKEY_derive_init(context.get()) == 1);
    // The last argument skips libcrypto's separate validation of the peer key. Degenerate peers
    // show up in the derived secret, which is tested below.
    require(EVP_PKEY_derive_set_peer_ex(context.get(), peerKey.get(), 0) == 1);
    QByteArray secret(x25519KeySize, Qt::Uninitialized);
    size_t length = size_t(secret.size());
    const int derived = EVP_PKEY_derive(context.get(), bytes(secret), &length);
    // A low-order peer key gives the all-zero secret, which would make the derived
    // key public; libcrypto reports some of these as a failure, the rest are caught here.
    const QByteArray zeros(x25519KeySize, '\0');
    // The order matters: secret is compared only after a successful derivation has filled all of
    // it.
    if (derived != 1 || length != size_t(x25519KeySize) || constantTimeEquals(secret, zeros)) {
        wipe(secret);
        fail(CryptoError::Code::invalidKeyAgreement);
    }
    return secret;
}

} // namespace KivoCrypto
