/*
 * Makes the request values the backend tests send and reads the errors they get back. The value
 * helpers wrap plain data in Firestore's typed JSON, which entryFields combines into a complete
 * entry; the random helpers supply key material that has the right length but opens nothing.
 */
#pragma once

#include "tests/support/BackendProcess.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>
#include <QTest>
#include <QUuid>

// Small pieces the backend tests share.
namespace BackendTest {

inline QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The upper bound is exclusive, so each byte is 0 to 255; the loop overwrites the whole
    // uninitialized buffer.
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

inline QString randomBase64(int byteCount)
{
    return QString::fromLatin1(randomBytes(byteCount).toBase64());
}

// A wrapped vault key in the form clients send: "v2$" + iterations + "$" +
// base64 of salt, nonce, sealed 32-byte key and tag.
inline QString wrappedKey(int iterations = 600000, int payloadBytes = 76)
{
    // The defaults give "v2$600000$" followed by 104 base64 characters for the 76 bytes; other
    // arguments produce keys with a different iteration count or length.
    return QStringLiteral("v2$%1$").arg(iterations) + randomBase64(payloadBytes);
}

inline QJsonObject stringValue(const QString &text)
{
    return { { "stringValue", text } };
}

inline QJsonObject booleanValue(bool value)
{
    return { { "booleanValue", value } };
}

inline QJsonObject timestampValue(const QString &text)
{
    return { { "timestampValue", text } };
}

inline QJsonObject entryFields(const QString &ciphertext = QStringLiteral("c2VhbGVk"))
{
    return { { "ciphertext", stringValue(ciphertext) }, { "visibleOnMac", booleanValue(true) },
        { "visibleOnMobile", booleanValue(false) },
        { "updatedAt", timestampValue("2025-01-31T09:05:07.250Z") } };
}

// Names the same four fields that entryFields fills; a field added to one has to be added to the
// other, since a patch writes only masked fields.
inline const QStringList entryMask { "ciphertext", "visibleOnMac", "visibleOnMobile", "updatedAt" };

inline QString errorStatus(const BackendProcess::Reply &reply)
{
    // A reply without an error object gives an empty string, so a comparison with an expected
    // status fails cleanly.
    return reply.json.value("error").toObject().value("status").toString();
}

inline QString errorMessage(const BackendProcess::Reply &reply)
{
    return reply.json.value("error").toObject().value("message").toString();
}

inline QString uppercaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace BackendTest

// Starts the backend or fails the test case.
#define KIVO_START_BACKEND(backend)                                                                          \
    do {                                                                                                     \
        if (!(backend).start())                                                                              \
            QFAIL(qPrintable((backend).errorString()));                                                      \
    } while (false)
