#pragma once

#include "core/KivoClock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <variant>

// The records in which the identity service, the secure-token service and the
// document database answer, the typed values written into documents, and the
// timestamp text. Decoding is strict: a required key that is missing, or a named
// key holding another JSON type, fails with DecodingError; keys not named here
// are ignored; an optional key holding null counts as absent.

// A reply that does not have the expected JSON shape.
class DecodingError : public std::exception
{
public:
    enum class Code
    {
        dataCorrupted,
        keyNotFound,
        typeMismatch,
        valueNotFound
    };
    DecodingError(Code code, QString path);
    Code code() const { return m_code; }
    QString path() const { return m_path; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    QString m_path;
    std::string m_what;
};

struct IdentityAuthResponse
{
    QString idToken;
    QString email;
    QString refreshToken;
    QString localID;
    std::optional<QString> expiresIn;

    static IdentityAuthResponse decode(const QByteArray &json);
};

struct SecureTokenResponse
{
    QString accessToken;
    QString refreshToken;
    QString userID;
    std::optional<QString> expiresIn;

    static SecureTokenResponse decode(const QByteArray &json);
};

struct FirestoreValue
{
    std::optional<QString> stringValue;
    std::optional<bool> booleanValue;
    std::optional<QString> timestampValue;

    // The timestamp as an instant: with fractional seconds first, then without.
    std::optional<KivoDate> dateValue() const;

    static FirestoreValue fromJson(const QJsonValue &value, const QString &path);
    bool operator==(const FirestoreValue &) const = default;
};

struct FirestoreDocument
{
    QString name;
    QMap<QString, FirestoreValue> fields;

    static FirestoreDocument decode(const QByteArray &json);
    static FirestoreDocument fromJson(const QJsonValue &value, const QString &path);
};

struct FirestoreDocumentList
{
    std::optional<QList<FirestoreDocument>> documents;
    std::optional<QString> nextPageToken;

    static FirestoreDocumentList decode(const QByteArray &json);
};

struct FirebaseRemoteError
{
    struct RemoteErrorBody
    {
        QString message;
        std::optional<QString> status;
    };
    RemoteErrorBody error;

    static FirebaseRemoteError decode(const QByteArray &json);
};

// A value written into a document field.
class FirestoreWriteValue
{
public:
    static FirestoreWriteValue string(const QString &value) { return FirestoreWriteValue(value); }
    static FirestoreWriteValue boolean(bool value) { return FirestoreWriteValue(value); }
    static FirestoreWriteValue timestamp(KivoDate value) { return FirestoreWriteValue(value); }

    // {"stringValue": ...}, {"booleanValue": ...} or {"timestampValue": ...}
    QJsonObject valueObject() const;
    bool operator==(const FirestoreWriteValue &) const = default;

private:
    explicit FirestoreWriteValue(std::variant<QString, bool, KivoDate> value)
        : m_value(std::move(value))
    { }
    std::variant<QString, bool, KivoDate> m_value;
};

// {"fields": {name: value object, ...}}, compact. Throws what
// firestoreTimestampText throws.
QByteArray encodeFirestoreFields(const QMap<QString, FirestoreWriteValue> &fields);

// An instant as 2025-01-31T09:05:07.250Z (UTC, milliseconds). Only entry
// writes carry dates, so a date that is not finite or falls outside years 1
// to 9999 throws VaultCiphertextError::encryptionFailed, as an entry that
// cannot be written would.
QString firestoreTimestampText(KivoDate date);
// Reads an internet date-time; `withFraction` demands fractional seconds,
// otherwise they must be absent. A zone offset beyond 23:59, or one that moves
// the instant outside years 1 to 9999, gives no date.
std::optional<KivoDate> parseFirestoreTimestamp(const QString &text, bool withFraction);

// The last non-empty "/"-separated piece of a document's resource name, or the
// name itself when there is none.
QString firestoreDocumentID(const QString &name);

#include "core/AuthSession.h"

// An ID token with the session it was obtained for; what every backend call on
// a user's behalf takes.
struct RefreshedAuthSession
{
    QString idToken;
    AuthSession stored;
};
