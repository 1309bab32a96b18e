/*
 * Turns an entry into encrypted base64 text and back. encrypt goes from payload JSON through
 * AES-GCM to base64, and decrypt undoes those steps in reverse. The id takes no part in the sealed
 * text, so decrypt needs it from the caller. Bad base64, a box that does not open and a payload of
 * the wrong shape raise different exception types.
 */
#include "core/VaultCiphertextCodec.h"

#include "core/JSONCoding.h"
#include "core/KivoCrypto.h"

#include <QJsonDocument>
#include <cmath>

using Code = VaultCiphertextError::Code;

const char *VaultCiphertextError::what() const noexcept
{
    switch (code()) {
    case Code::encryptionFailed:
        return "The provider payload could not be encrypted.";
    case Code::invalidPayload:
        return "The provider payload is invalid.";
    }
    return "The provider payload is invalid.";
}

namespace VaultCiphertextCodec {

QByteArray generateVaultKey()
{
    return KivoCrypto::randomBytes(vaultKeySize);
}

QString encrypt(const Provider &provider, const QByteArray &vaultKey)
{
    if (!provider.updatedAt.isFinite())
        throw VaultCiphertextError(Code::encryptionFailed);
    QByteArray payload = QJsonDocument(provider.toPayloadJson()).toJson(QJsonDocument::Compact);
    // Declared after the buffer it refers to, so it is destroyed first, also when sealing throws.
    KivoCrypto::ScopedWipe wipePayload(payload);
    return KivoCrypto::encodeBase64(KivoCrypto::aesGcmSeal(vaultKey, payload));
}

Provider decrypt(const QString &ciphertext, const QString &id, const QByteArray &vaultKey)
{
    const auto box = KivoCrypto::decodeBase64(ciphertext);
    if (!box)
        throw VaultCiphertextError(Code::invalidPayload);
    QByteArray payload = KivoCrypto::aesGcmOpen(vaultKey, *box);
    KivoCrypto::ScopedWipe wipePayload(payload);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    // The object test is needed besides the parse error: a payload of [1] parses without error but
    // is no entry.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw JSONDecodingError(JSONDecodingError::Code::dataCorrupted, QString(),
            QStringLiteral("The entry payload is not a JSON object."));
    return Provider::fromPayloadJson(id, document.object());
}

} // namespace VaultCiphertextCodec
