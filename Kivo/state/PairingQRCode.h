#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the pairing screen shows as a QR code for the other device to scan.
struct PairingQRCode
{
    static inline const QString pairingType = QStringLiteral("kivo-device-pairing");
    static constexpr qint64 currentVersion = 2;

    QString type = pairingType;
    qint64 version = currentVersion;
    QString sessionId;
    QString verificationCode;
    // Only when this computer receives the key: the fingerprint of its public key.
    std::optional<QString> desktopKeyFingerprint;
    // Always written by this computer; it carries the pairing secret, so the
    // text is never logged.
    std::optional<QString> pairingSecret;

    bool operator==(const PairingQRCode &) const = default;

    // Absent optional members are left out.
    QJsonObject toJson() const;
    // Compact JSON with "/" escaped as "\/", version as a bare number, members
    // in no fixed order. Throws AppStateError(invalidResponse) when the bytes
    // are not UTF-8.
    QString jsonString() const;

    // "type", "version" (an integer), "sessionId" and "verificationCode" are
    // required, the other two optional. Throws DecodingError.
    static PairingQRCode fromJson(const QJsonObject &object);
    static PairingQRCode decode(const QByteArray &json);
};
