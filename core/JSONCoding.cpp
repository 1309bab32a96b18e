/*
 * Reads typed members from a JSON object in two steps. The first looks the member up, where a
 * required read throws if it is missing or null and an optional read gives no value. The second
 * checks the type and converts; it is shared by both kinds of read, so they accept exactly the
 * same values. The key is passed along to the second step only to name the member in the error.
 */
#include "core/JSONCoding.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace {

// Builds the text behind what(), for example: wrong type for member "version": expected an
// integer. The exception stores the UTF-8 bytes, so the pointer what() returns stays valid as long
// as the exception lives.
QByteArray describe(JSONDecodingError::Code code, const QString &key, const QString &detail)
{
    QString reason;
    switch (code) {
    case JSONDecodingError::Code::keyNotFound:
        reason = QStringLiteral("missing member");
        break;
    case JSONDecodingError::Code::valueNotFound:
        reason = QStringLiteral("null member");
        break;
    case JSONDecodingError::Code::typeMismatch:
        reason = QStringLiteral("wrong type for member");
        break;
    case JSONDecodingError::Code::dataCorrupted:
        reason = QStringLiteral("invalid value for member");
        break;
    }
    QString text = reason + QStringLiteral(" \"") + key + QLatin1Char('"');
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text.toUtf8();
}

// The member's value, or nothing when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd() || found->isNull())
        return std::nullopt;
    return *found;
}

// Tells a missing member (keyNotFound) from an explicit null (valueNotFound), which present()
// treats alike.
QJsonValue require(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw JSONDecodingError(JSONDecodingError::Code::keyNotFound, key);
    if (found->isNull())
        throw JSONDecodingError(JSONDecodingError::Code::valueNotFound, key);
    return *found;
}

[[noreturn]] void mismatch(const QString &key, const char *expected)
{
    throw JSONDecodingError(JSONDecodingError::Code::typeMismatch, key,
        QStringLiteral("expected %1").arg(QLatin1String(expected)));
}

QString asString(const QJsonValue &value, const QString &key)
{
    if (!value.isString())
        mismatch(key, "a string");
    return value.toString();
}

bool asBool(const QJsonValue &value, const QString &key)
{
    if (!value.isBool())
        mismatch(key, "a boolean");
    return value.toBool();
}

double asDouble(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        mismatch(key, "a number");
    const double number = value.toDouble();
    // isDouble is also true for infinity and NaN, so the type check alone does not keep them out.
    if (!std::isfinite(number))
        throw JSONDecodingError(JSONDecodingError::Code::dataCorrupted, key, QStringLiteral("not finite"));
    return number;
}

qint64 asInteger(const QJsonValue &value, const QString &key)
{
    if (!value.isDouble())
        mismatch(key, "an integer");
    // Integers that fit are stored as such; anything else arrives as a double
    // and must be whole and inside the 64-bit range before it is converted.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    // toInteger returns the sentinel when the value is not an exact integer. A member that really
    // holds the minimum looks the same, but it passes the double check below, since -2^63 is exact
    // as a double.
    const qint64 exact = value.toInteger(sentinel);
    if (exact != sentinel)
        return exact;
    const double number = value.toDouble();
    constexpr double twoToThe63 = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 is one more than the largest qint64, while -2^63
    // still fits. A value of 2.5 differs from its truncation, 2, and is refused.
    if (std::isfinite(number) && number == std::trunc(number) && number >= -twoToThe63 && number < twoToThe63)
        return static_cast<qint64>(number);
    throw JSONDecodingError(
        JSONDecodingError::Code::dataCorrupted, key, QStringLiteral("not a 64-bit integer"));
}

} // namespace

// The message reads m_key, not the parameter, which has been moved from by then. This relies on
// m_key being declared before m_message in the class.
JSONDecodingError::JSONDecodingError(Code code, QString key, const QString &detail)
    : m_code(code)
    , m_key(std::move(key))
    , m_message(describe(code, m_key, detail))
{ }

namespace JSONCoding {

QString requiredString(const QJsonObject &object, const QString &key)
{
    return asString(require(object, key), key);
}

// Only absence or null gives no value; a number under this key still throws typeMismatch.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    return value ? std::optional(asString(*value, key)) : std::nullopt;
}

bool requiredBool(const QJsonObject &object, const QString &key)
{
    return asBool(require(object, key), key);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    // Tests whether the member is there, not what it holds, so a stored false comes back as a
    // value of false.
    return value ? std::optional(asBool(*value, key)) : std::nullopt;
}

qint64 requiredInteger(const QJsonObject &object, const QString &key)
{
    return asInteger(require(object, key), key);
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    return value ? std::optional(asInteger(*value, key)) : std::nullopt;
}

// Whole numbers are accepted too, but above 2^53 they may be rounded: 9007199254740993 reads as
// 9007199254740992. Use requiredInteger where each digit counts.
double requiredDouble(const QJsonObject &object, const QString &key)
{
    return asDouble(require(object, key), key);
}

std::optional<double> optionalDouble(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    return value ? std::optional(asDouble(*value, key)) : std::nullopt;
}

} // namespace JSONCoding
