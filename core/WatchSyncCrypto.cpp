/*
 * Carries a watch snapshot through JSON, compression and a sealed box, and back again.
 * sealSnapshot and openSnapshot chain the steps, while seal and open work on arbitrary bytes and
 * know nothing of snapshots. Both directions meet in snapshotKey, where each end derives the same
 * symmetric key: the sender from its one-time private key and the watch's public key, the watch
 * from its own private key and the public key found in the payload.
 */
#include "core/WatchSyncCrypto.h"

#include "core/CryptoLabels.h"
#include "core/DataCompression.h"
#include "core/JSONCoding.h"
#include "core/KivoCrypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

using Code = WatchSyncError::Code;

// Format byte, ephemeral public key and at least one byte of box: 1 + 32 + 1 = 34. A longer
// payload whose box is still incomplete passes this limit and is left to the decryption step.
constexpr qsizetype minimumPayloadSize = 1 + KivoCrypto::x25519KeySize + 1;

const QString versionKey = QStringLiteral("version");
const QString entriesKey = QStringLiteral("entries");
const QString serverClockOffsetKey = QStringLiteral("serverClockOffset");
const QString createdAtKey = QStringLiteral("createdAt");

// The same label enters the key derivation and the box's associated data, so both ends need
// identical bytes. C++ initialises a local static once, even when several threads make the first
// call.
const QByteArray &watchSyncLabel()
{
    static const QByteArray label(CryptoLabels::watchSync);
    return label;
}

// Text that is not base64 and a key of the wrong length give the same error. open and publicKey
// count on this length check when they dereference the result of x25519PublicKey.
QByteArray requirePrivateKey(const QString &base64)
{
    auto key = KivoCrypto::decodeBase64(base64);
    if (!key || key->size() != KivoCrypto::x25519KeySize)
        throw WatchSyncError(Code::invalidPrivateKey);
    return *key;
}

// HKDF over the agreed secret, bound to both public keys.
QByteArray snapshotKey(const QByteArray &privateKey, const QByteArray &peerPublicKey,
    const QByteArray &ephemeralPublicKey, const QByteArray &watchPublicKey)
{
    QByteArray shared;
    try {
        shared = KivoCrypto::x25519SharedSecret(privateKey, peerPublicKey);
    } catch (const KivoCrypto::CryptoError &) {
        // seal derives its key here too, so a failed key agreement is reported as decryptionFailed
        // even while sealing.
        throw WatchSyncError(Code::decryptionFailed);
    }
    KivoCrypto::ScopedWipe wipeShared(shared);
    // The order is part of the derivation: ephemeral key first, watch key second, at both ends.
    // Swapping them on one side would give a different key, and the box would not open.
    return KivoCrypto::hkdfSha256(shared, watchSyncLabel(), ephemeralPublicKey + watchPublicKey, 32);
}

QJsonArray entriesArray(const QList<Provider> &entries)
{
    QJsonArray array;
    for (const Provider &entry : entries) {
        // One entry with a non-finite date rejects the whole list, so no entry is dropped
        // unnoticed.
        if (!std::isfinite(entry.updatedAt.toKivoDate()))
            throw WatchSyncError(Code::invalidPayload);
        array.append(entry.toJson());
    }
    return array;
}

} // namespace

const char *WatchSyncError::what() const noexcept
{
    switch (code()) {
    case Code::invalidPrivateKey:
        return "The Apple Watch key is invalid.";
    case Code::invalidPublicKey:
        return "The Apple Watch public key is invalid.";
    case Code::invalidPayload:
        return "The codes from the iPhone could not be read.";
    case Code::unsupportedVersion:
        return "Update Kivo on your iPhone and Apple Watch to the same version.";
    case Code::decryptionFailed:
        return "The codes from the iPhone could not be decrypted.";
    }
    // The switch has no default label, which lets compilers warn when a new code lacks a case.
    // This line serves values outside the enumeration.
    return "The codes from the iPhone could not be read.";
}

namespace WatchSyncCrypto {

QByteArray encodeSnapshot(const WatchVaultSnapshot &snapshot)
{
    // JSON has no NaN or infinity: such a value would be written as null.
    if (!std::isfinite(snapshot.serverClockOffset) || !std::isfinite(snapshot.createdAt))
        throw WatchSyncError(Code::invalidPayload);
    // QJsonObject keeps its keys sorted, so every object is written with sorted keys.
    const QJsonObject object {
        { versionKey, snapshot.version },
        { entriesKey, entriesArray(snapshot.entries) },
        { serverClockOffsetKey, snapshot.serverClockOffset },
        { createdAtKey, snapshot.createdAt },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WatchVaultSnapshot decodeSnapshot(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw JSONDecodingError(JSONDecodingError::Code::dataCorrupted, QString(),
            QStringLiteral("The snapshot is not a JSON object."));
    const QJsonObject object = document.object();
    WatchVaultSnapshot snapshot;
    snapshot.version = JSONCoding::requiredInteger(object, versionKey);
    const QJsonValue entries = object.value(entriesKey);
    // A missing key and an explicit null are treated alike, and another type is a mismatch. An
    // empty array is valid and gives a snapshot without entries.
    if (entries.isUndefined() || entries.isNull())
        throw JSONDecodingError(JSONDecodingError::Code::keyNotFound, entriesKey);
    if (!entries.isArray())
        throw JSONDecodingError(JSONDecodingError::Code::typeMismatch, entriesKey);
    const QJsonArray array = entries.toArray();
    for (const auto &entry : array) {
        if (!entry.isObject())
            throw JSONDecodingError(JSONDecodingError::Code::typeMismatch, entriesKey);
        snapshot.entries.append(Provider::fromJson(entry.toObject()));
    }
    snapshot.serverClockOffset = JSONCoding::requiredDouble(object, serverClockOffsetKey);
    snapshot.createdAt = JSONCoding::requiredDouble(object, createdAtKey);
    return snapshot;
}

QByteArray seal(const QByteArray &bytes, const QString &recipientPublicKeyBase64)
{
    const auto recipient = KivoCrypto::decodeBase64(recipientPublicKeyBase64);
    if (!recipient || recipient->size() != KivoCrypto::x25519KeySize)
        throw WatchSyncError(Code::invalidPublicKey);
    // A new key pair for each call, so sealing the same bytes twice does not reuse a key. The
    // private half is needed only to derive the key below.
    KivoCrypto::X25519KeyPair ephemeral = KivoCrypto::x25519GenerateKeyPair();
    KivoCrypto::ScopedWipe wipeEphemeral(ephemeral.privateKey);
    // The watch's key is passed twice: as the peer of the key agreement, and as the second public
    // key bound into the derivation.
    QByteArray key = snapshotKey(ephemeral.privateKey, *recipient, ephemeral.publicKey, *recipient);
    KivoCrypto::ScopedWipe wipeKey(key);
    const QByteArray box = KivoCrypto::chaChaPolySeal(key, bytes, watchSyncLabel());
    // The receiver needs the ephemeral public key to derive the same key. If it is altered on the
    // way, the derived key differs and the box does not open.
    return char(formatByte) + ephemeral.publicKey + box;
}

QByteArray open(const QByteArray &payload, const QString &privateKeyBase64)
{
    // The size comes first, so that reading byte 0 and cutting out the key stay within the
    // payload. The private key is decoded only once the size and the format byte are accepted.
    if (payload.size() < minimumPayloadSize)
        throw WatchSyncError(Code::invalidPayload);
    if (quint8(payload.at(0)) != formatByte)
        throw WatchSyncError(Code::unsupportedVersion);
    QByteArray privateKey = requirePrivateKey(privateKeyBase64);
    KivoCrypto::ScopedWipe wipePrivate(privateKey);
    const QByteArray ephemeralPublicKey = payload.mid(1, KivoCrypto::x25519KeySize);
    // The payload does not carry the watch's public key, so it is computed again from the private
    // key to match the one seal mixed in.
    const QByteArray ownPublicKey = *KivoCrypto::x25519PublicKey(privateKey);
    QByteArray key = snapshotKey(privateKey, ephemeralPublicKey, ephemeralPublicKey, ownPublicKey);
    KivoCrypto::ScopedWipe wipeKey(key);
    try {
        // The box starts after the format byte and the 32-byte key, at offset 33.
        return KivoCrypto::chaChaPolyOpen(key, payload.mid(1 + KivoCrypto::x25519KeySize), watchSyncLabel());
    } catch (const KivoCrypto::CryptoError &) {
        throw WatchSyncError(Code::decryptionFailed);
    }
}

QByteArray sealSnapshot(const WatchVaultSnapshot &snapshot, const QString &watchPublicKeyBase64)
{
    QByteArray json = encodeSnapshot(snapshot);
    KivoCrypto::ScopedWipe wipeJson(json);
    // Compression has to come before sealing, because encrypted bytes hardly shrink.
    QByteArray compressed = DataCompression::deflateRaw(json);
    KivoCrypto::ScopedWipe wipeCompressed(compressed);
    return seal(compressed, watchPublicKeyBase64);
}

WatchVaultSnapshot openSnapshot(const QByteArray &payload, const QString &privateKeyBase64)
{
    QByteArray compressed = open(payload, privateKeyBase64);
    KivoCrypto::ScopedWipe wipeCompressed(compressed);
    // A small DEFLATE stream can expand to many times its size, so the output is capped at 16 *
    // 1024 * 1024 = 16,777,216 bytes.
    auto json = DataCompression::inflateRaw(compressed, maximumSnapshotSize);
    if (!json)
        throw WatchSyncError(Code::invalidPayload);
    KivoCrypto::ScopedWipe wipeJson(*json);
    WatchVaultSnapshot snapshot = decodeSnapshot(*json);
    // Compared only after the whole document has been decoded, so a snapshot of another version
    // whose fields also differ fails earlier, with JSONDecodingError.
    if (snapshot.version != WatchVaultSnapshot::currentVersion)
        throw WatchSyncError(Code::unsupportedVersion);
    return snapshot;
}

QString publicKey(const QString &privateKeyBase64)
{
    QByteArray privateKey = requirePrivateKey(privateKeyBase64);
    KivoCrypto::ScopedWipe wipePrivate(privateKey);
    return KivoCrypto::encodeBase64(*KivoCrypto::x25519PublicKey(privateKey));
}

} // namespace WatchSyncCrypto
