/*
 * Turns a pairing record into the text of a QR code and back. Outgoing, toJson builds the object
 * and jsonString serialises it; incoming, decode parses the bytes and hands the object to
 * fromJson, which reads each member through a typed helper. The helpers throw DecodingError with
 * the key at fault, so a caller gets a complete record or an exception.
 */
#include "Kivo/state/PairingQRCode.h"

#include "Kivo/state/AppStateError.h"
#include "Kivo/state/BackendRecords.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace {

// A missing key reads as undefined and an explicit null counts the same, so both give keyNotFound.
// An empty string passes.
QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(DecodingError::Code::keyNotFound, key);
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, key);
    return value.toString();
}

// Absent and null both become nullopt, but a value of the wrong type still throws.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, key);
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodingError(DecodingError::Code::keyNotFound, key);
    if (!value.isDouble())
        throw DecodingError(DecodingError::Code::typeMismatch, key);
    const double number = value.toDouble();
    // Above 2^53, about 9.007e15, a double cannot hold every integer; the limit sits just below,
    // so the cast is exact. 2.0 gives 2, while 2.5 fails the trunc test.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        throw DecodingError(DecodingError::Code::dataCorrupted, key);
    return qint64(number);
}

} // namespace

QJsonObject PairingQRCode::toJson() const
{
    QJsonObject object { { QStringLiteral("type"), type }, { QStringLiteral("version"), version },
        { QStringLiteral("sessionId"), sessionId },
        { QStringLiteral("verificationCode"), verificationCode } };
    // Tests presence, not content: an empty fingerprint is still written.
    if (desktopKeyFingerprint)
        object.insert(QStringLiteral("desktopKeyFingerprint"), *desktopKeyFingerprint);
    if (pairingSecret)
        object.insert(QStringLiteral("pairingSecret"), *pairingSecret);
    return object;
}

QString PairingQRCode::jsonString() const
{
    QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
    // Compact JSON has a "/" only inside a string, where "\/" means the same:
    // escaping every one gives the usual coder's form.
    bytes.replace("/", "\\/");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError means something only after
    // this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppStateError(AppStateError::Code::invalidResponse);
    return text;
}

// Members are read in this order and the first bad one is reported. Only shape is checked: another
// type text or version 3 decodes too.
PairingQRCode PairingQRCode::fromJson(const QJsonObject &object)
{
    PairingQRCode code;
    code.type = requiredText(object, QStringLiteral("type"));
    code.version = requiredInteger(object, QStringLiteral("version"));
    code.sessionId = requiredText(object, QStringLiteral("sessionId"));
    code.verificationCode = requiredText(object, QStringLiteral("verificationCode"));
    code.desktopKeyFingerprint = optionalText(object, QStringLiteral("desktopKeyFingerprint"));
    code.pairingSecret = optionalText(object, QStringLiteral("pairingSecret"));
    return code;
}

PairingQRCode PairingQRCode::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // An array at the root parses without error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("<root>"));
    return fromJson(document.object());
}
