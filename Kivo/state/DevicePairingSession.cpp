/*
 * Converts pairing sessions between JSON and the struct. Two tables tie modes and statuses to
 * their texts; rawValue and the parsing functions search the same tables in opposite directions,
 * so a written value reads back as itself. decode checks the bytes and passes the root object to
 * fromJson, which stops with DecodingError at the first field it cannot accept. toJson writes the
 * keys that fromJson reads, with expiresAt cut to whole seconds.
 */
#include "Kivo/state/DevicePairingSession.h"

#include "Kivo/state/BackendRecords.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cmath>

namespace {

// Each enumerator needs a row. One without a row would be written as an empty string by rawValue,
// and fromJson would refuse that text.
const std::pair<DevicePairingMode, const char *> modeNames[] = {
    { DevicePairingMode::desktopTargetMobileSource, "desktop_target_mobile_source" },
    { DevicePairingMode::desktopSourceMobileTarget, "desktop_source_mobile_target" },
};

const std::pair<DevicePairingStatus, const char *> statusNames[] = {
    { DevicePairingStatus::pending, "pending" },
    { DevicePairingStatus::waitingForRecipientKey, "waiting_for_recipient_key" },
    { DevicePairingStatus::waitingForApproval, "waiting_for_approval" },
    { DevicePairingStatus::approved, "approved" },
    { DevicePairingStatus::consumed, "consumed" },
    { DevicePairingStatus::expired, "expired" },
    { DevicePairingStatus::cancelled, "cancelled" },
};

// Null is a typeMismatch here, unlike in requiredString of the backend records, which reports
// valueNotFound for it.
QString required(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        throw DecodingError(DecodingError::Code::keyNotFound, QLatin1String(key));
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, QLatin1String(key));
    return value.toString();
}

// Null counts as absent, but an empty string is kept as a value and toJson writes it out again.
std::optional<QString> optional(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, QLatin1String(key));
    return value.toString();
}

} // namespace

QString rawValue(DevicePairingMode mode)
{
    for (const auto &[value, name] : modeNames)
        if (value == mode)
            return QLatin1String(name);
    return {};
}

QString rawValue(DevicePairingStatus status)
{
    for (const auto &[value, name] : statusNames)
        if (value == status)
            return QLatin1String(name);
    return {};
}

// The comparison is case-sensitive and nothing is trimmed, so stray white space around the text
// gives no mode.
std::optional<DevicePairingMode> devicePairingMode(const QString &text)
{
    for (const auto &[value, name] : modeNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

std::optional<DevicePairingStatus> devicePairingStatus(const QString &text)
{
    for (const auto &[value, name] : statusNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

DevicePairingSession DevicePairingSession::fromJson(const QJsonObject &object)
{
    DevicePairingSession session;
    session.sessionId = required(object, "sessionId");
    // Two failures are told apart: a mode that is no string is a typeMismatch from required(),
    // while a string without a row in the table is dataCorrupted. The status below works the same
    // way.
    const auto mode = devicePairingMode(required(object, "mode"));
    if (!mode)
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("mode"));
    session.mode = *mode;
    const auto status = devicePairingStatus(required(object, "status"));
    if (!status)
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("status"));
    session.status = *status;
    // With false, "2025-01-31T09:05:07Z" is read and "2025-01-31T09:05:07.250Z" is refused. A zone
    // offset is allowed and is converted to UTC.
    const auto expiresAt = parseFirestoreTimestamp(required(object, "expiresAt"), false);
    if (!expiresAt)
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("expiresAt"));
    session.expiresAt = *expiresAt;
    session.verificationCode = required(object, "verificationCode");
    session.desktopDeviceName = required(object, "desktopDeviceName");
    // From here on absence is accepted whatever the status says, so code that uses one of these
    // fields must test it first.
    session.mobileDeviceName = optional(object, "mobileDeviceName");
    session.desktopPublicKey = optional(object, "desktopPublicKey");
    session.mobilePublicKey = optional(object, "mobilePublicKey");
    session.mobileKeyProof = optional(object, "mobileKeyProof");
    session.encryptedVaultKeyEnvelope = optional(object, "encryptedVaultKeyEnvelope");
    session.envelopeProof = optional(object, "envelopeProof");
    return session;
}

DevicePairingSession DevicePairingSession::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A root that is valid JSON but no object is dataCorrupted as well; the backend records call
    // that case typeMismatch.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("<root>"));
    return fromJson(document.object());
}

QJsonObject DevicePairingSession::toJson() const
{
    // The text must have no fraction, or fromJson would refuse it. Flooring moves to the earlier
    // second: 100.9 becomes 100 and -0.5 becomes -1, so a session with a fractional expiry does
    // not compare equal after a round trip. An infinite or NaN expiry is written as
    // 1970-01-01T00:00:00Z, since converting it to an integer is undefined.
    const double seconds = std::isfinite(expiresAt) ? std::floor(expiresAt) : 0.0;
    QJsonObject object {
        { QStringLiteral("sessionId"), sessionId },
        { QStringLiteral("mode"), rawValue(mode) },
        { QStringLiteral("status"), rawValue(status) },
        { QStringLiteral("expiresAt"),
            QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC)
                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")) },
        { QStringLiteral("verificationCode"), verificationCode },
        { QStringLiteral("desktopDeviceName"), desktopDeviceName },
    };
    const auto put = [&object](const char *key, const std::optional<QString> &value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    put("mobileDeviceName", mobileDeviceName);
    put("desktopPublicKey", desktopPublicKey);
    put("mobilePublicKey", mobilePublicKey);
    put("mobileKeyProof", mobileKeyProof);
    put("encryptedVaultKeyEnvelope", encryptedVaultKeyEnvelope);
    put("envelopeProof", envelopeProof);
    return object;
}
