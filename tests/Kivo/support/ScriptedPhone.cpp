/*
 * Plays the phone's half of a device pairing against a running backend, under the id token the
 * constructor gets once by signing in. When the phone gives the key it joins, then approves with
 * the vault key sealed to the computer's key. When it receives, it joins with a fresh key pair and
 * later opens the envelope sealed to it, so joinGiving must come before receiveKey on the same
 * object. Session fields are fetched again for each read, so a change made by the computer shows
 * at the next call.
 */
#include "tests/Kivo/support/ScriptedPhone.h"

#include "core/VaultCiphertextCodec.h"
#include <QJsonArray>

ScriptedPhone::ScriptedPhone(
    const BackendProcess &backend, const QString &email, const QString &password, const QString &name)
    : m_backend(backend)
    , m_name(name)
    , m_idToken(backend.signIn(email, password).idToken)
{ }

QJsonObject ScriptedPhone::session(const QString &sessionId) const
{
    // A reply without a "result" object gives an empty object here, so status and desktopPublicKey
    // then return empty strings.
    return m_backend.getPairingSession(m_idToken, sessionId).json.value(QStringLiteral("result")).toObject();
}

QString ScriptedPhone::status(const QString &sessionId) const
{
    return session(sessionId).value(QStringLiteral("status")).toString();
}

QString ScriptedPhone::desktopPublicKey(const QString &sessionId) const
{
    return session(sessionId).value(QStringLiteral("desktopPublicKey")).toString();
}

bool ScriptedPhone::joinReceiving(const PairingQRCode &code) const
{
    // The check comes before the join, so a session carrying another key is left unjoined; a code
    // without a fingerprint is refused too.
    if (!code.desktopKeyFingerprint
        || !DevicePairingCrypto::fingerprintMatches(
            desktopPublicKey(code.sessionId), *code.desktopKeyFingerprint))
        return false;
    return m_backend.phoneJoinPairing(m_idToken, code.sessionId, code.verificationCode, m_name).status == 200;
}

bool ScriptedPhone::approveWithKey(
    const PairingQRCode &code, const QByteArray &vaultKey, const std::optional<QString> &proofSecret) const
{
    const QString envelope = DevicePairingCrypto::sealVaultKey(vaultKey, desktopPublicKey(code.sessionId));
    // The argument of value_or is evaluated either way, so the code must carry a pairing secret
    // even when proofSecret is given.
    const QString proof
        = DevicePairingCrypto::authenticateMessage(envelope, proofSecret.value_or(*code.pairingSecret));
    return m_backend
               .phoneApprovePairing(m_idToken, code.sessionId, code.verificationCode, envelope, proof, m_name)
               .status
        == 200;
}

bool ScriptedPhone::joinGiving(const PairingQRCode &code, const std::optional<QString> &proofSecret)
{
    // Each call replaces the pair, and receiveKey needs its private half: an envelope sealed to
    // the key of an earlier join can no longer be opened.
    m_keyPair = DevicePairingCrypto::generateKeyPair();
    const QString proof = DevicePairingCrypto::authenticatePublicKey(
        m_keyPair.publicKeyBase64, proofSecret.value_or(*code.pairingSecret));
    return m_backend
               .phoneJoinPairing(
                   m_idToken, code.sessionId, code.verificationCode, m_name, m_keyPair.publicKeyBase64, proof)
               .status
        == 200;
}

std::optional<QByteArray> ScriptedPhone::receiveKey(const PairingQRCode &code) const
{
    const QJsonObject approved = session(code.sessionId);
    const QString envelope = approved.value(QStringLiteral("encryptedVaultKeyEnvelope")).toString();
    const QString proof = approved.value(QStringLiteral("envelopeProof")).toString();
    // A wrong proof ends here, before the envelope is opened and with the session not consumed.
    if (!DevicePairingCrypto::verifyMessage(envelope, proof, *code.pairingSecret))
        return std::nullopt;
    const QByteArray key = DevicePairingCrypto::openVaultKey(envelope, m_keyPair.privateKeyBase64);
    if (!consume(code.sessionId))
        return std::nullopt;
    return key;
}

bool ScriptedPhone::consume(const QString &sessionId) const
{
    return m_backend.phoneConsumePairing(m_idToken, sessionId).status == 200;
}

bool ScriptedPhone::cancel(const QString &sessionId) const
{
    return m_backend.phoneCancelPairing(m_idToken, sessionId).status == 200;
}

QStringList ScriptedPhone::entryNames(const QString &userID, const QByteArray &vaultKey) const
{
    const BackendProcess::Reply listing
        = m_backend.getDocument(QStringLiteral("users/%1/providers").arg(userID), m_idToken);
    QStringList names;
    for (const QJsonValue value : listing.json.value(QStringLiteral("documents")).toArray()) {
        const QJsonObject document = value.toObject();
        // The name is a path and its last segment is the entry id, which decryption needs besides
        // the key: "users/U/providers/E1" gives "E1".
        const QString id = document.value(QStringLiteral("name")).toString().section(u'/', -1);
        const QString ciphertext = document.value(QStringLiteral("fields"))
                                       .toObject()
                                       .value(QStringLiteral("ciphertext"))
                                       .toObject()
                                       .value(QStringLiteral("stringValue"))
                                       .toString();
        names << VaultCiphertextCodec::decrypt(ciphertext, id, vaultKey).name;
    }
    // Sorting frees callers from the order in which the backend lists documents.
    names.sort();
    return names;
}
