/*
 * Hands a vault key from one device to another and produces the codes that let the two check each
 * other's messages. The receiver creates a key pair and gives out the public half; sealVaultKey
 * combines that with a one-time pair and puts its own public half in the envelope, from which
 * openVaultKey derives the same key. Sealing and opening do not check fingerprints or HMAC codes,
 * so a caller that relies on those must verify them itself. Keys, secrets and codes are base64
 * text at the interface and raw bytes inside.
 */
#include "core/DevicePairingCrypto.h"

#include "core/CryptoLabels.h"
#include "core/JSONCoding.h"
#include "core/KivoCrypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

using Code = DevicePairingError::Code;

constexpr qsizetype vaultKeySize = 32;

const QByteArray &pairingLabel()
{
    // Built from the characters up to the terminating null, so the salt is 22 bytes and does not
    // include the null.
    static const QByteArray label(CryptoLabels::devicePairing);
    return label;
}

// Gives no value both for text that does not decode and for a key of the wrong length. The
// yes-or-no checks use it directly to answer false; the other callers go through requirePublicKey,
// which throws.
std::optional<QByteArray> readPublicKey(const QString &base64)
{
    auto key = KivoCrypto::decodeBase64(base64);
    if (!key || key->size() != KivoCrypto::x25519KeySize)
        return std::nullopt;
    return key;
}

QByteArray requirePublicKey(const QString &base64)
{
    auto key = readPublicKey(base64);
    if (!key)
        throw DevicePairingError(Code::invalidPublicKey);
    return *key;
}

// X25519 gives the same shared secret for either side's private key with the other side's public
// key, so sealing and opening both arrive at one key here. The salt, the empty info and the length
// of 32 must be the same on both devices, or the envelope will not open.
QByteArray pairingKey(const QByteArray &privateKey, const QByteArray &peerPublicKey)
{
    QByteArray shared;
    try {
        shared = KivoCrypto::x25519SharedSecret(privateKey, peerPublicKey);
    } catch (const KivoCrypto::CryptoError &) {
        throw DevicePairingError(Code::encryptionFailed);
    }
    KivoCrypto::ScopedWipe wipeShared(shared);
    return KivoCrypto::hkdfSha256(shared, pairingLabel(), QByteArray(), 32);
}

// The length minimum applies where codes are created; verify decodes the secret itself and does
// not use this check. Callers wipe the returned bytes.
QByteArray requireSecret(const QString &secretBase64)
{
    auto secret = KivoCrypto::decodeBase64(secretBase64);
    if (!secret || secret->size() < DevicePairingCrypto::minimumSecretSize)
        throw DevicePairingError(Code::invalidPrivateKey);
    return *secret;
}

QString authenticationCode(const QByteArray &secret, const QByteArray &message)
{
    return KivoCrypto::encodeBase64(KivoCrypto::hmac(KivoCrypto::HashFunction::sha256, secret, message));
}

// Input that does not decode counts as a failed check instead of an error. The code is compared as
// decoded bytes, not as base64 text.
bool verify(const QByteArray &message, const QString &code, const QString &secretBase64)
{
    auto secret = KivoCrypto::decodeBase64(secretBase64);
    const auto codeBytes = KivoCrypto::decodeBase64(code);
    if (!secret || !codeBytes)
        return false;
    KivoCrypto::ScopedWipe wipeSecret(*secret);
    return KivoCrypto::hmacVerify(KivoCrypto::HashFunction::sha256, *secret, message, *codeBytes);
}

} // namespace

const char *DevicePairingError::what() const noexcept
{
    switch (code()) {
    case Code::invalidPrivateKey:
        return "The local pairing key is invalid.";
    case Code::invalidPublicKey:
        return "The recipient pairing key is invalid.";
    case Code::invalidEnvelope:
        return "The pairing envelope is invalid.";
    case Code::encryptionFailed:
        return "The vault key could not be prepared for the new device.";
    case Code::decryptionFailed:
        return "The vault key could not be recovered from the pairing envelope.";
    }
    // Reached only for a value outside the enum, so that what() still returns a sentence.
    return "The pairing envelope is invalid.";
}

namespace DevicePairingCrypto {

DevicePairingKeyPair generateKeyPair()
{
    KivoCrypto::X25519KeyPair pair = KivoCrypto::x25519GenerateKeyPair();
    // The base64 texts of the result are built before this guard's destructor clears the raw
    // private key.
    KivoCrypto::ScopedWipe wipePrivate(pair.privateKey);
    return { KivoCrypto::encodeBase64(pair.privateKey), KivoCrypto::encodeBase64(pair.publicKey) };
}

QString encodeEnvelope(const VaultKeyTransferEnvelope &envelope)
{
    // QJsonObject keeps its keys sorted, so the text starts with "algorithm" and not "version".
    // Another writer may order members differently, which is why codes have to cover the text as
    // sent and not a parsed and re-encoded envelope.
    const QJsonObject object {
        { QStringLiteral("version"), envelope.version },
        { QStringLiteral("algorithm"), envelope.algorithm },
        { QStringLiteral("senderPublicKey"), envelope.senderPublicKey },
        { QStringLiteral("ciphertext"), envelope.ciphertext },
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Checks only that the four members exist with the right types; other members are ignored. Whether
// the two base64 fields decode is found out later, in openVaultKey.
VaultKeyTransferEnvelope parseEnvelope(const QString &envelopeJSON)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(envelopeJSON.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw DevicePairingError(Code::invalidEnvelope);
    const QJsonObject object = document.object();
    try {
        VaultKeyTransferEnvelope envelope;
        envelope.version = JSONCoding::requiredInteger(object, QStringLiteral("version"));
        envelope.algorithm = JSONCoding::requiredString(object, QStringLiteral("algorithm"));
        envelope.senderPublicKey = JSONCoding::requiredString(object, QStringLiteral("senderPublicKey"));
        envelope.ciphertext = JSONCoding::requiredString(object, QStringLiteral("ciphertext"));
        return envelope;
    } catch (const JSONDecodingError &) {
        throw DevicePairingError(Code::invalidEnvelope);
    }
}

QString sealVaultKey(const QByteArray &vaultKey, const QString &recipientPublicKeyBase64)
{
    // A new pair for each envelope, so sealing the same vault key twice uses two different keys.
    // The guard clears the private half even when a check below throws.
    KivoCrypto::X25519KeyPair ephemeral = KivoCrypto::x25519GenerateKeyPair();
    KivoCrypto::ScopedWipe wipeEphemeral(ephemeral.privateKey);
    const QByteArray recipient = requirePublicKey(recipientPublicKeyBase64);
    if (vaultKey.size() != vaultKeySize)
        throw DevicePairingError(Code::encryptionFailed);

    QByteArray key = pairingKey(ephemeral.privateKey, recipient);
    KivoCrypto::ScopedWipe wipeKey(key);
    QByteArray box;
    try {
        box = KivoCrypto::chaChaPolySeal(key, vaultKey);
    } catch (const KivoCrypto::CryptoError &) {
        throw DevicePairingError(Code::encryptionFailed);
    }
    VaultKeyTransferEnvelope envelope;
    envelope.senderPublicKey = KivoCrypto::encodeBase64(ephemeral.publicKey);
    envelope.ciphertext = KivoCrypto::encodeBase64(box);
    return encodeEnvelope(envelope);
}

// The checks run in a fixed order: envelope, private key, sender key, then ciphertext. When
// several inputs are bad, the first of these decides the error code.
QByteArray openVaultKey(const QString &envelopeJSON, const QString &privateKeyBase64)
{
    const VaultKeyTransferEnvelope envelope = parseEnvelope(envelopeJSON);
    auto privateKey = KivoCrypto::decodeBase64(privateKeyBase64);
    if (!privateKey || privateKey->size() != KivoCrypto::x25519KeySize)
        throw DevicePairingError(Code::invalidPrivateKey);
    KivoCrypto::ScopedWipe wipePrivate(*privateKey);
    const QByteArray sender = requirePublicKey(envelope.senderPublicKey);

    QByteArray key = pairingKey(*privateKey, sender);
    KivoCrypto::ScopedWipe wipeKey(key);
    const auto box = KivoCrypto::decodeBase64(envelope.ciphertext);
    if (!box)
        throw DevicePairingError(Code::invalidEnvelope);
    QByteArray vaultKey;
    try {
        vaultKey = KivoCrypto::chaChaPolyOpen(key, *box);
    } catch (const KivoCrypto::CryptoError &) {
        // The Poly1305 tag does not match under a wrong private key or over a changed box, and the
        // two cases cannot be told apart here.
        throw DevicePairingError(Code::decryptionFailed);
    }
    // Authentic, but not a vault key this system could use.
    if (vaultKey.size() != vaultKeySize) {
        // No guard covers vaultKey, because on success it goes to the caller; this path therefore
        // has to clear it by hand.
        KivoCrypto::wipe(vaultKey);
        throw DevicePairingError(Code::invalidEnvelope);
    }
    return vaultKey;
}

QString fingerprint(const QString &publicKeyBase64)
{
    return KivoCrypto::encodeBase64(KivoCrypto::sha256(requirePublicKey(publicKeyBase64)));
}

// Hashes the key again and compares raw digests. Either text failing to decode gives false, where
// fingerprint() would throw for a bad key.
bool fingerprintMatches(const QString &publicKeyBase64, const QString &fingerprint)
{
    const auto key = readPublicKey(publicKeyBase64);
    const auto given = KivoCrypto::decodeBase64(fingerprint);
    if (!key || !given)
        return false;
    return KivoCrypto::constantTimeEquals(KivoCrypto::sha256(*key), *given);
}

QString generatePairingSecret()
{
    // Twice minimumSecretSize, so requireSecret accepts what this returns.
    QByteArray secret = KivoCrypto::randomBytes(32);
    KivoCrypto::ScopedWipe wipeSecret(secret);
    return KivoCrypto::encodeBase64(secret);
}

QString authenticateMessage(const QString &message, const QString &secretBase64)
{
    QByteArray secret = requireSecret(secretBase64);
    KivoCrypto::ScopedWipe wipeSecret(secret);
    return authenticationCode(secret, message.toUtf8());
}

// Covers the decoded key bytes, so passing the same base64 text to authenticateMessage gives a
// different code. The secret is checked first: if both arguments are bad, the error is
// invalidPrivateKey.
QString authenticatePublicKey(const QString &publicKeyBase64, const QString &secretBase64)
{
    QByteArray secret = requireSecret(secretBase64);
    KivoCrypto::ScopedWipe wipeSecret(secret);
    return authenticationCode(secret, requirePublicKey(publicKeyBase64));
}

bool verifyMessage(const QString &message, const QString &code, const QString &secretBase64)
{
    return verify(message.toUtf8(), code, secretBase64);
}

bool verifyPublicKey(const QString &publicKeyBase64, const QString &code, const QString &secretBase64)
{
    const auto key = readPublicKey(publicKeyBase64);
    // The test of key comes first, so an unreadable key gives false and is never dereferenced.
    return key && verify(*key, code, secretBase64);
}

} // namespace DevicePairingCrypto
