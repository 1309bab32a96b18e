#pragma once

#include "Kivo/state/PairingQRCode.h"
#include "tests/support/BackendProcess.h"

#include "core/DevicePairingCrypto.h"
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The other device of a pairing: Kivo on a phone signed in to the same account,
// speaking its side through the backend's phone-side calls with the core's
// pairing cryptography. A phone cannot run here; this is the stand-in for it.
class ScriptedPhone
{
public:
    ScriptedPhone(
        const BackendProcess &backend, const QString &email, const QString &password, const QString &name);

    QString name() const { return m_name; }
    bool isSignedIn() const { return !m_idToken.isEmpty(); }

    QJsonObject session(const QString &sessionId) const;
    QString status(const QString &sessionId) const;

    // Receiving computer: joins once the fingerprint in the code is that of the
    // key the session carries.
    bool joinReceiving(const PairingQRCode &code) const;
    // Seals `vaultKey` to the computer's key and approves with the envelope and
    // its proof under `proofSecret` (the code's secret unless given).
    bool approveWithKey(const PairingQRCode &code, const QByteArray &vaultKey,
        const std::optional<QString> &proofSecret = std::nullopt) const;

    // Giving computer: joins with a new key pair and the key's proof under
    // `proofSecret` (the code's secret unless given).
    bool joinGiving(const PairingQRCode &code, const std::optional<QString> &proofSecret = std::nullopt);
    // Reads, verifies and opens the envelope the computer sealed, then consumes
    // the session.
    std::optional<QByteArray> receiveKey(const PairingQRCode &code) const;

    bool consume(const QString &sessionId) const;
    bool cancel(const QString &sessionId) const;

    // The account's entry names as this phone reads them with `vaultKey`, sorted.
    QStringList entryNames(const QString &userID, const QByteArray &vaultKey) const;

private:
    QString desktopPublicKey(const QString &sessionId) const;

    const BackendProcess &m_backend;
    QString m_name;
    QString m_idToken;
    DevicePairingKeyPair m_keyPair;
};
