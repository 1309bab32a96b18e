// Device pairing: moving the vault key between this computer and a phone or
// tablet of the same account through a session the backend keeps. Receiving,
// this computer shows a public key and opens the key the phone seals to it;
// giving, it seals the key to the phone's public key once the user approves.
// The backend never sees the key; the pairing secret in the QR code proves
// that the keys and the envelope came from the device that scanned it.
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/AppStateFailures.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/PairingQRCode.h"
#include "Kivo/state/PlatformWording.h"

#include "core/DevicePairingCrypto.h"
#include "core/VaultCiphertextCodec.h"

#include <QJsonDocument>

#include <openssl/crypto.h>

namespace {

QString sentence(AppStateError::Code code)
{
    return AppStateError(code).errorDescription().value_or(ErrorMessages::genericFailureSentence());
}

// Overwrites the text unless another copy still shares its buffer.
void wipe(std::optional<QString> &text)
{
    if (text && !text->isEmpty() && text->isDetached())
        OPENSSL_cleanse(text->data(), size_t(text->size()) * sizeof(QChar));
    text.reset();
}

void wipe(std::optional<QByteArray> &bytes)
{
    if (bytes && !bytes->isEmpty() && bytes->isDetached())
        OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    bytes.reset();
}

bool opensAnyEntry(const QList<CachedEntry> &entries, const QByteArray &vaultKey)
{
    // An account without entries has nothing to test the key against.
    if (entries.isEmpty())
        return true;
    for (const auto &entry : entries) {
        try {
            VaultCiphertextCodec::decrypt(entry.ciphertext, entry.id, vaultKey);
            return true;
        } catch (...) { }
    }
    return false;
}

} // namespace

// ---- Starting ----------------------------------------------------------------------

QCoro::Task<void> AppState::startDesktopTargetPairing(QString deviceName)
{
    if (m_phase != Phase::recoveryUnlock)
        co_return;
    DevicePairingKeyPair keyPair;
    try {
        keyPair = DevicePairingCrypto::generateKeyPair();
    } catch (...) {
        setErrorMessage(userMessage(std::current_exception()));
        co_return;
    }
    const QString publicKey = keyPair.publicKeyBase64;
    std::function<QCoro::Task<DevicePairingSession>()> create
        = [this, deviceName, publicKey]() -> QCoro::Task<DevicePairingSession> {
        co_return co_await createTargetPairingSession(deviceName, publicKey);
    };
    const std::optional<DevicePairingSession> session = co_await run<DevicePairingSession>(std::move(create));
    std::optional<QString> privateKey = keyPair.privateKeyBase64;
    keyPair = {};
    if (!session) {
        wipe(privateKey);
        co_return;
    }
    publishPairingCode(*session, publicKey, std::move(privateKey));
}

QCoro::Task<void> AppState::startDesktopSourcePairing(QString deviceName)
{
    if (m_phase != Phase::vaultReady)
        co_return;
    if (!sessionForWrite())
        co_return;
    std::function<QCoro::Task<DevicePairingSession>()> create
        = [this, deviceName]() -> QCoro::Task<DevicePairingSession> {
        co_return co_await createSourcePairingSession(deviceName);
    };
    const std::optional<DevicePairingSession> session = co_await run<DevicePairingSession>(std::move(create));
    if (!session)
        co_return;
    publishPairingCode(*session, std::nullopt, std::nullopt);
}

void AppState::publishPairingCode(const DevicePairingSession &session,
    const std::optional<QString> &desktopPublicKey, std::optional<QString> privateKey)
{
    std::optional<QString> secret;
    QString payload;
    try {
        secret = DevicePairingCrypto::generatePairingSecret();
        PairingQRCode code;
        code.sessionId = session.sessionId;
        code.verificationCode = session.verificationCode;
        if (desktopPublicKey)
            code.desktopKeyFingerprint = DevicePairingCrypto::fingerprint(*desktopPublicKey);
        code.pairingSecret = secret;
        payload = code.jsonString();
    } catch (...) {
        // The session created on the backend is simply not used.
        wipe(privateKey);
        wipe(secret);
        setErrorMessage(userMessage(std::current_exception()));
        return;
    }

    // A new start replaces whatever pairing ran before.
    wipePairingSecrets();
    m_activeDesktopPairingPrivateKeyBase64 = std::move(privateKey);
    m_activeDesktopPairingSecret = std::move(secret);
    setActiveDesktopPairingSession(session);
    setActiveDesktopPairingQRPayload(payload);
}

QCoro::Task<DevicePairingSession> AppState::createTargetPairingSession(QString deviceName, QString publicKey)
{
    const QJsonObject payload {
        { QStringLiteral("mode"), rawValue(DevicePairingMode::desktopTargetMobileSource) },
        { QStringLiteral("desktopDeviceName"), deviceName }, { QStringLiteral("desktopPublicKey"), publicKey }
    };
    co_return co_await createPairingSession(payload);
}

QCoro::Task<DevicePairingSession> AppState::createSourcePairingSession(QString deviceName)
{
    const QJsonObject payload { { QStringLiteral("mode"),
                                    rawValue(DevicePairingMode::desktopSourceMobileTarget) },
        { QStringLiteral("desktopDeviceName"), deviceName } };
    co_return co_await createPairingSession(payload);
}

QCoro::Task<DevicePairingSession> AppState::createPairingSession(QJsonObject payload)
{
    if (!m_currentSession)
        throw AppStateError(AppStateError::Code::signedOut);
    const AuthSession session = *m_currentSession;
    const RefreshedAuthSession refreshed = co_await validIDToken(session);
    ensureSessionBelongsTo(session.userID);
    const QJsonObject result
        = co_await callFunction(QStringLiteral("createPairingSession"), payload, refreshed.idToken);
    // A pairing is never published for a user who signed out meanwhile.
    ensureSessionBelongsTo(session.userID);
    co_return readPairingSession(result);
}

DevicePairingSession AppState::readPairingSession(const QJsonObject &result) const
{
    try {
        return DevicePairingSession::decode(QJsonDocument(result).toJson(QJsonDocument::Compact));
    } catch (const DecodingError &) {
        // The decoder's own failure would read as the generic sentence.
        throw AppStateError(AppStateError::Code::invalidPairingSession);
    }
}

// ---- Polling ------------------------------------------------------------------------

QCoro::Task<void> AppState::pollDesktopPairing()
{
    if (m_phase != Phase::recoveryUnlock && m_phase != Phase::vaultReady)
        co_return;
    if (!m_activeDesktopPairingSession)
        co_return;
    const DevicePairingSession kept = *m_activeDesktopPairingSession;
    if (!m_currentSession)
        co_return;
    const AuthSession session = *m_currentSession;

    QPointer<AppState> weak(this);
    std::exception_ptr failure;
    try {
        const RefreshedAuthSession refreshed = co_await validIDToken(session);
        ensureSessionBelongsTo(session.userID);
        const QJsonObject request { { QStringLiteral("sessionId"), kept.sessionId } };
        const QJsonObject result
            = co_await callFunction(QStringLiteral("getPairingSession"), request, refreshed.idToken);
        ensureSessionBelongsTo(session.userID);
        const DevicePairingSession fetched = readPairingSession(result);

        // The poll takes no busy flag: an approval, a clear or a new start may
        // have moved the pairing on while this answer was under way, and an older
        // record must not bring a finished step back.
        if (m_activeDesktopPairingSession != kept || fetched.sessionId != kept.sessionId)
            co_return;
        setActiveDesktopPairingSession(fetched);

        if (fetched.mode == DevicePairingMode::desktopSourceMobileTarget) {
            switch (fetched.status) {
            case DevicePairingStatus::expired:
            case DevicePairingStatus::cancelled:
                setErrorMessage(sentence(AppStateError::Code::pairingSessionExpired));
                break;
            case DevicePairingStatus::consumed:
                setInfoMessage(QStringLiteral("Your ")
                    + fetched.mobileDeviceName.value_or(QStringLiteral("iPhone or iPad"))
                    + QStringLiteral(" finished secure setup."));
                break;
            default:
                break;
            }
            co_return;
        }

        switch (fetched.status) {
        case DevicePairingStatus::approved:
            co_await completeReceivedPairing(fetched, refreshed);
            break;
        case DevicePairingStatus::consumed:
            // The session was consumed after the key was stored here, but the
            // reply never came back: finish with the stored key. Without one
            // this pairing can never complete.
            if (m_activeDesktopPairingReceivedKey) {
                co_await finishConsumedPairing(refreshed);
            } else {
                clearDesktopPairing();
                setErrorMessage(sentence(AppStateError::Code::pairingSessionExpired));
            }
            break;
        case DevicePairingStatus::expired:
        case DevicePairingStatus::cancelled:
            clearDesktopPairing();
            setErrorMessage(sentence(AppStateError::Code::pairingSessionExpired));
            break;
        default:
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && weak)
        handlePairingPollFailure(failure, session);
}

QCoro::Task<void> AppState::completeReceivedPairing(
    DevicePairingSession fetched, RefreshedAuthSession session)
{
    if (!fetched.encryptedVaultKeyEnvelope)
        throw AppStateError(AppStateError::Code::pairingEnvelopeMissing);
    if (!m_activeDesktopPairingPrivateKeyBase64 || !m_activeDesktopPairingSecret)
        throw AppStateError(AppStateError::Code::invalidPairingSession);
    // The proof covers the envelope text exactly as it arrived.
    const QString &envelope = *fetched.encryptedVaultKeyEnvelope;
    if (!fetched.envelopeProof
        || !DevicePairingCrypto::verifyMessage(
            envelope, *fetched.envelopeProof, *m_activeDesktopPairingSecret)) {
        clearDesktopPairing();
        throw AppStateError(AppStateError::Code::pairingKeyMismatch);
    }
    const QByteArray vaultKey
        = DevicePairingCrypto::openVaultKey(envelope, *m_activeDesktopPairingPrivateKeyBase64);

    const QString userID = session.stored.userID;
    const QList<CachedEntry> entries = co_await listProviderDocuments(session);
    // Nothing is judged, stored or shown for a user who signed out meanwhile.
    ensureSessionBelongsTo(userID);
    if (!opensAnyEntry(entries, vaultKey)) {
        clearDesktopPairing();
        throw AppStateError(AppStateError::Code::pairingKeyDoesNotOpenVault);
    }
    storeVaultKey(vaultKey, userID);
    wipe(m_activeDesktopPairingReceivedKey);
    m_activeDesktopPairingReceivedKey = vaultKey;

    const QJsonObject request { { QStringLiteral("sessionId"), fetched.sessionId } };
    co_await callFunction(QStringLiteral("consumePairingSession"), request, session.idToken);
    ensureSessionBelongsTo(userID);
    finishReceivedPairing(vaultKey, entries);
}

QCoro::Task<void> AppState::finishConsumedPairing(RefreshedAuthSession session)
{
    const QByteArray vaultKey = *m_activeDesktopPairingReceivedKey;
    const QList<CachedEntry> entries = co_await listProviderDocuments(session);
    ensureSessionBelongsTo(session.stored.userID);
    finishReceivedPairing(vaultKey, entries);
}

void AppState::finishReceivedPairing(const QByteArray &vaultKey, const QList<CachedEntry> &entries)
{
    clearDesktopPairing();
    setInfoMessage(PlatformWording::pairingReceived());
    setIsLocalVaultUnlockRequired(false);
    m_launchLockPending = false;
    m_cachedEntries = entries;
    m_hasLoadedEntries = true;
    decryptEntries(entries, vaultKey);
    m_lastFullProviderFetchAt = now();
    persistLocalVaultCache();
    enterVaultReady();
}

void AppState::handlePairingPollFailure(const std::exception_ptr &error, const AuthSession &session)
{
    // A poll stopped because its user signed out, or its task was cancelled,
    // has nothing to tell.
    if (isCancellation(error))
        return;
    const auto code = AppStateFailures::appStateErrorCode(error);
    if (code == AppStateError::Code::accountGone) {
        handleAccountRemoved(session);
        return;
    }
    if (code == AppStateError::Code::sessionExpired) {
        handleSessionEnded(session);
        return;
    }
    // The next poll tries again.
    if (ErrorMessages::isConnectivityError(error))
        return;
    setErrorMessage(userMessage(error));
}

// ---- Approving ----------------------------------------------------------------------

QCoro::Task<bool> AppState::approvePairing(DevicePairingSession session)
{
    if (session.mode != DevicePairingMode::desktopSourceMobileTarget) {
        setErrorMessage(sentence(AppStateError::Code::unsupportedPairingMode));
        co_return false;
    }
    if (!sessionForWrite())
        co_return false;
    // The key leaves this computer only while the vault is open here: a pairing
    // sheet left open when the local lock closed the vault gives nothing away.
    const std::optional<QByteArray> vaultKey
        = m_currentSession ? loadVaultKey(m_currentSession->userID) : std::nullopt;
    if (!vaultKey || m_isLocalVaultUnlockRequired) {
        setErrorMessage(sentence(AppStateError::Code::pairingRequiresUnlockedVault));
        co_return false;
    }
    if (!session.mobilePublicKey || session.mobilePublicKey->isEmpty()) {
        setErrorMessage(sentence(AppStateError::Code::pairingRecipientKeyMissing));
        co_return false;
    }
    if (!m_activeDesktopPairingSecret || !session.mobileKeyProof
        || !DevicePairingCrypto::verifyPublicKey(
            *session.mobilePublicKey, *session.mobileKeyProof, *m_activeDesktopPairingSecret)) {
        setErrorMessage(sentence(AppStateError::Code::pairingKeyMismatch));
        co_return false;
    }

    const QString secret = *m_activeDesktopPairingSecret;
    std::function<QCoro::Task<bool>()> approve
        = [this, key = *vaultKey, secret, session]() -> QCoro::Task<bool> {
        if (!m_currentSession)
            throw AppStateError(AppStateError::Code::signedOut);
        const AuthSession signedIn = *m_currentSession;
        const RefreshedAuthSession refreshed = co_await validIDToken(signedIn);
        ensureSessionBelongsTo(signedIn.userID);
        const QString envelope = DevicePairingCrypto::sealVaultKey(key, *session.mobilePublicKey);
        const QString proof = DevicePairingCrypto::authenticateMessage(envelope, secret);
        const QJsonObject request { { QStringLiteral("sessionId"), session.sessionId },
            { QStringLiteral("verificationCode"), session.verificationCode },
            { QStringLiteral("encryptedVaultKeyEnvelope"), envelope },
            { QStringLiteral("envelopeProof"), proof } };
        const QJsonObject result
            = co_await callFunction(QStringLiteral("approvePairingSession"), request, refreshed.idToken);
        ensureSessionBelongsTo(signedIn.userID);
        const DevicePairingSession approved = readPairingSession(result);
        // Published only while this pairing is still the active one.
        if (m_activeDesktopPairingSession && m_activeDesktopPairingSession->sessionId == session.sessionId)
            setActiveDesktopPairingSession(approved);
        setInfoMessage(approved.mobileDeviceName.value_or(QStringLiteral("Device"))
            + QStringLiteral(" setup approved."));
        co_return true;
    };
    const std::optional<bool> approved = co_await run<bool>(std::move(approve));
    co_return approved.value_or(false);
}

// ---- Clearing -------------------------------------------------------------------------

void AppState::clearDesktopPairing()
{
    setActiveDesktopPairingSession(std::nullopt);
    setActiveDesktopPairingQRPayload(std::nullopt);
    wipePairingSecrets();
}

void AppState::wipePairingSecrets()
{
    wipe(m_activeDesktopPairingPrivateKeyBase64);
    wipe(m_activeDesktopPairingSecret);
    // Shares its buffer with the cached vault key, which stays whole.
    wipe(m_activeDesktopPairingReceivedKey);
}
