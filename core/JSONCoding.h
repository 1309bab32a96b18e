#pragma once

#include <QJsonObject>
#include <QString>
#include <exception>
#include <optional>

// A JSON object that does not have the shape a reader expects: a required key
// missing or null, a value of the wrong type, or a value out of its domain.
class JSONDecodingError : public std::exception
{
public:
    enum class Code
    {
        keyNotFound,
        valueNotFound,
        typeMismatch,
        dataCorrupted
    };

    JSONDecodingError(Code code, QString key, const QString &detail = {});

    Code code() const { return m_code; }
    // The member the failure is about.
    const QString &key() const { return m_key; }
    const char *what() const noexcept override { return m_message.constData(); }

private:
    Code m_code;
    QString m_key;
    QByteArray m_message;
};

// Strict typed reads of JSON members. "Optional" reads give no value for a
// missing or null member; every read throws JSONDecodingError for a value of
// the wrong type, so nothing is silently coerced.
namespace JSONCoding {

QString requiredString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);

bool requiredBool(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);

// Integers: JSON numbers without a fraction that fit a signed 64-bit integer.
qint64 requiredInteger(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);

// Finite JSON numbers, at full double precision.
double requiredDouble(const QJsonObject &object, const QString &key);
std::optional<double> optionalDouble(const QJsonObject &object, const QString &key);

} // namespace JSONCoding
