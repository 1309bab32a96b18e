/*
 * Turns JSON replies into typed records, builds the JSON for document writes, and converts
 * instants to and from timestamp text. A decode parses the bytes with parseObject, then pulls
 * named keys through the required and optional helpers, which throw DecodingError with the path of
 * the offending key. Nested records receive the path of their parent, so a failure deep in a
 * document list still names its place. Writing runs the other way, from encodeFirestoreFields
 * through valueObject to firestoreTimestampText.
 */
#include "Kivo/state/BackendRecords.h"

#include "core/VaultCiphertextCodec.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

// The text is built here because what() is noexcept and hands out a pointer, which must stay valid
// as long as the exception does. description() reads m_code and m_path, so both must stay declared
// before m_what in the class. A missing message gives "DecodingError.keyNotFound(error.message)".
DecodingError::DecodingError(Code code, QString path)
    : m_code(code)
    , m_path(std::move(path))
    , m_what(("DecodingError." + description()).toStdString())
{ }

namespace {

const char *codeName(DecodingError::Code code)
{
    using Code = DecodingError::Code;
    switch (code) {
    case Code::dataCorrupted:
        return "dataCorrupted";
    case Code::keyNotFound:
        return "keyNotFound";
    case Code::typeMismatch:
        return "typeMismatch";
    case Code::valueNotFound:
        return "valueNotFound";
    }
    return "unknown";
}

} // namespace

QString DecodingError::description() const
{
    return QString::fromLatin1(codeName(m_code)) + QStringLiteral("(") + m_path + QStringLiteral(")");
}

namespace {

// The years a timestamp text holds: 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr qint64 firstTimestampSecond = -62'135'596'800;
// Inclusive as a whole second: 23:59:59.5 still belongs to year 9999, which is why the writer
// compares with this value plus one.
constexpr qint64 lastTimestampSecond = 253'402'300'799;

// Bytes that do not parse are dataCorrupted; JSON that parses but has an array at the top is
// typeMismatch. Both are reported at "<root>", as no key is known yet.
QJsonObject parseObject(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Code::dataCorrupted, QStringLiteral("<root>"));
    if (!document.isObject())
        throw DecodingError(DecodingError::Code::typeMismatch, QStringLiteral("<root>"));
    return document.object();
}

// Absent and null both end as valueNotFound here, so a caller that wants keyNotFound for an absent
// key has to test isUndefined() first.
QJsonObject asObject(const QJsonValue &value, const QString &path)
{
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::Code::valueNotFound, path);
    if (!value.isObject())
        throw DecodingError(DecodingError::Code::typeMismatch, path);
    return value.toObject();
}

// "fields" and "title" give "fields.title"; with an empty parent the key stands alone, without a
// leading dot.
QString path(const QString &parent, const QString &key)
{
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

// The type is tested before toString(), which would quietly turn a number or an object into an
// empty string. A string that is really empty is accepted.
QString requiredString(const QJsonObject &object, const QString &key, const QString &parent = {})
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw DecodingError(DecodingError::Code::keyNotFound, path(parent, key));
    if (value.isNull())
        throw DecodingError(DecodingError::Code::valueNotFound, path(parent, key));
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, path(parent, key));
    return value.toString();
}

// Only absent and null mean "no value". An empty string is a value, and another type throws
// instead of being converted: "3600" is read, the bare number 3600 is a typeMismatch.
std::optional<QString> optionalString(
    const QJsonObject &object, const QString &key, const QString &parent = {})
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodingError(DecodingError::Code::typeMismatch, path(parent, key));
    return value.toString();
}

// An explicit false stays distinct from an absent key; 0 or "true" is a typeMismatch.
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key, const QString &parent = {})
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        throw DecodingError(DecodingError::Code::typeMismatch, path(parent, key));
    return value.toBool();
}

} // namespace

IdentityAuthResponse IdentityAuthResponse::decode(const QByteArray &json)
{
    const QJsonObject object = parseObject(json);
    IdentityAuthResponse response;
    response.idToken = requiredString(object, QStringLiteral("idToken"));
    response.email = requiredString(object, QStringLiteral("email"));
    response.refreshToken = requiredString(object, QStringLiteral("refreshToken"));
    response.localID = requiredString(object, QStringLiteral("localId"));
    response.expiresIn = optionalString(object, QStringLiteral("expiresIn"));
    return response;
}

SecureTokenResponse SecureTokenResponse::decode(const QByteArray &json)
{
    const QJsonObject object = parseObject(json);
    SecureTokenResponse response;
    response.accessToken = requiredString(object, QStringLiteral("access_token"));
    response.refreshToken = requiredString(object, QStringLiteral("refresh_token"));
    response.userID = requiredString(object, QStringLiteral("user_id"));
    response.expiresIn = optionalString(object, QStringLiteral("expires_in"));
    return response;
}

// A value of a kind not read here leaves all three members empty and is no error, so an unfamiliar
// field does not fail its whole document.
FirestoreValue FirestoreValue::fromJson(const QJsonValue &json, const QString &at)
{
    const QJsonObject object = asObject(json, at);
    FirestoreValue value;
    value.stringValue = optionalString(object, QStringLiteral("stringValue"), at);
    value.booleanValue = optionalBool(object, QStringLiteral("booleanValue"), at);
    value.timestampValue = optionalString(object, QStringLiteral("timestampValue"), at);
    return value;
}

// The two passes exclude each other, since one demands a fraction and the other forbids it:
// "2025-01-31T09:05:07Z" fails the first and is read by the second. Text that fits neither gives
// no date and does not throw.
std::optional<KivoDate> FirestoreValue::dateValue() const
{
    if (!timestampValue)
        return std::nullopt;
    if (auto date = parseFirestoreTimestamp(*timestampValue, true))
        return date;
    return parseFirestoreTimestamp(*timestampValue, false);
}

FirestoreDocument FirestoreDocument::fromJson(const QJsonValue &json, const QString &at)
{
    const QJsonObject object = asObject(json, at);
    FirestoreDocument document;
    document.name = requiredString(object, QStringLiteral("name"), at);
    const QString fieldsPath = path(at, QStringLiteral("fields"));
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (fields.isUndefined())
        throw DecodingError(DecodingError::Code::keyNotFound, fieldsPath);
    const QJsonObject fieldsObject = asObject(fields, fieldsPath);
    // The path grows with each level, so a wrong type in the third document of a list is reported
    // as, say, "documents[2].fields.title.stringValue".
    for (auto it = fieldsObject.begin(); it != fieldsObject.end(); ++it)
        document.fields.insert(it.key(), FirestoreValue::fromJson(it.value(), path(fieldsPath, it.key())));
    return document;
}

FirestoreDocument FirestoreDocument::decode(const QByteArray &json)
{
    return fromJson(parseObject(json), {});
}

FirestoreDocumentList FirestoreDocumentList::decode(const QByteArray &json)
{
    const QJsonObject object = parseObject(json);
    FirestoreDocumentList list;
    const QJsonValue documents = object.value(QStringLiteral("documents"));
    // Without "documents" the list stays unset, while an empty array gives a list that is set and
    // empty. The page token is read in either case.
    if (!documents.isUndefined() && !documents.isNull()) {
        if (!documents.isArray())
            throw DecodingError(DecodingError::Code::typeMismatch, QStringLiteral("documents"));
        QList<FirestoreDocument> decoded;
        const QJsonArray array = documents.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            decoded.append(FirestoreDocument::fromJson(array.at(i), QStringLiteral("documents[%1]").arg(i)));
        // Assigned once the whole array is decoded; a single bad document throws and the entire
        // page is lost with it.
        list.documents = decoded;
    }
    list.nextPageToken = optionalString(object, QStringLiteral("nextPageToken"));
    return list;
}

FirebaseRemoteError FirebaseRemoteError::decode(const QByteArray &json)
{
    const QJsonObject object = parseObject(json);
    const QJsonValue errorValue = object.value(QStringLiteral("error"));
    // An error body of another shape throws too, so code that is already handling a failed request
    // must expect DecodingError from this call.
    if (errorValue.isUndefined())
        throw DecodingError(DecodingError::Code::keyNotFound, QStringLiteral("error"));
    const QJsonObject body = asObject(errorValue, QStringLiteral("error"));
    FirebaseRemoteError error;
    error.error.message = requiredString(body, QStringLiteral("message"), QStringLiteral("error"));
    error.error.status = optionalString(body, QStringLiteral("status"), QStringLiteral("error"));
    return error;
}

// The last branch takes whatever is neither text nor flag to be a date. A further type in the
// variant needs its own branch, or std::get throws std::bad_variant_access.
QJsonObject FirestoreWriteValue::valueObject() const
{
    QJsonObject object;
    if (const auto *text = std::get_if<QString>(&m_value))
        object.insert(QStringLiteral("stringValue"), *text);
    else if (const auto *flag = std::get_if<bool>(&m_value))
        object.insert(QStringLiteral("booleanValue"), *flag);
    else
        object.insert(QStringLiteral("timestampValue"), firestoreTimestampText(std::get<KivoDate>(m_value)));
    return object;
}

// An empty map still gives {"fields":{}}. Nothing is returned if one of the dates cannot be
// written, because the exception passes straight through.
QByteArray encodeFirestoreFields(const QMap<QString, FirestoreWriteValue> &fields)
{
    QJsonObject fieldsObject;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        fieldsObject.insert(it.key(), it.value().valueObject());
    QJsonObject outer;
    outer.insert(QStringLiteral("fields"), fieldsObject);
    return QJsonDocument(outer).toJson(QJsonDocument::Compact);
}

// Adding 0.5 before the floor rounds to the nearest millisecond: 0.0006 s becomes 0.6 + 0.5 = 1.1,
// hence 1 ms.
QString firestoreTimestampText(KivoDate date)
{
    // Checked while still a double: converting a number beyond 64 bits is undefined.
    const double milliseconds = std::floor(date * 1000.0 + 0.5);
    // Written as a negated "inside the range" because NaN fails every comparison and so lands in
    // the throw. Rounding comes first, so 9999-12-31T23:59:59.9996 has already become year 10000
    // here and is refused.
    if (!(milliseconds >= double(firstTimestampSecond) * 1000.0
            && milliseconds < double(lastTimestampSecond + 1) * 1000.0))
        throw VaultCiphertextError(VaultCiphertextError::Code::encryptionFailed);
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
}

std::optional<KivoDate> parseFirestoreTimestamp(const QString &text, bool withFraction)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,9})?(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch() || match.hasCaptured(7) != withFraction)
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // The pattern only counts digits. QDate turns down 2025-02-30 and year 0000, and the limits
    // here turn down hour 24 and a leap second written as :60.
    if (!day.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 seconds = QDateTime(day, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int offsetHours = zone.mid(1, 2).toInt();
        const int offsetMinutes = zone.mid(4, 2).toInt();
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The written time is local to its zone, so the offset is taken away to reach UTC:
        // 10:00:00+02:00 loses 7200 s and becomes 08:00:00, while -05:30 adds 19800 s.
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        seconds -= sign * qint64(offsetHours * 3600 + offsetMinutes * 60);
    }
    // An offset can carry the time past either end of the years this form
    // holds; such a date could not be written back, and the server refuses it.
    if (seconds < firstTimestampSecond || seconds > lastTimestampSecond)
        return std::nullopt;
    double date = double(seconds);
    // The fraction counts forward even before 1970: 1969-12-31T23:59:59.250Z is -1 + 0.25 = -0.75.
    if (withFraction)
        date += match.captured(7).toDouble(); // ".250" reads as 0.25
    return date;
}

// Empty pieces are skipped, so "documents/entries/42/" still gives "42", and "/" comes back as it
// is.
QString firestoreDocumentID(const QString &name)
{
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.last();
}
