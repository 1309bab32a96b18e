#pragma once

#include "core/KivoClock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Direction of a device pairing.
enum class DevicePairingMode
{
    desktopTargetMobileSource, // "desktop_target_mobile_source": this computer receives the vault key
    desktopSourceMobileTarget, // "desktop_source_mobile_target": this computer gives it
};

// State of a pairing session, in the order the backend moves through them.
enum class DevicePairingStatus
{
    pending,
    waitingForRecipientKey,
    waitingForApproval,
    approved,
    consumed,
    expired,
    cancelled,
};

QString rawValue(DevicePairingMode mode);
QString rawValue(DevicePairingStatus status);
// Exact raw values only (no other letter case, not the case names).
std::optional<DevicePairingMode> devicePairingMode(const QString &rawValue);
std::optional<DevicePairingStatus> devicePairingStatus(const QString &rawValue);

// A pairing session as the pairing functions return it.
struct DevicePairingSession
{
    QString sessionId;
    DevicePairingMode mode = DevicePairingMode::desktopTargetMobileSource;
    DevicePairingStatus status = DevicePairingStatus::pending;
    KivoDate expiresAt = 0;
    QString verificationCode;
    QString desktopDeviceName;
    std::optional<QString> mobileDeviceName;
    std::optional<QString> desktopPublicKey;
    std::optional<QString> mobilePublicKey;
    std::optional<QString> mobileKeyProof;
    std::optional<QString> encryptedVaultKeyEnvelope;
    std::optional<QString> envelopeProof;

    QString id() const { return sessionId; }
    bool operator==(const DevicePairingSession &) const = default;

    // Throws DecodingError for a missing required key, an unknown mode or status,
    // or an expiresAt that is not an internet date-time without fractional seconds.
    static DevicePairingSession fromJson(const QJsonObject &object);
    static DevicePairingSession decode(const QByteArray &json);
    // The same keys; optional fields without a value are left out.
    QJsonObject toJson() const;
};
