/*
 * Builds the exception for a failed keychain call and fixes its text at construction, so that
 * what() only returns a stored string.
 */
#include "core/KeychainError.h"

KeychainError::KeychainError(Code code)
    : KeychainError(code, 0, QString())
{ }

// m_what must stay the last member: errorDescription() reads the other three, and members are
// initialised in declaration order.
KeychainError::KeychainError(Code code, qint32 status, const QString &systemMessage)
    : m_code(code)
    , m_status(status)
    , m_systemMessage(systemMessage)
    , m_what(errorDescription().toStdString())
{ }

KeychainError KeychainError::unhandled(qint32 status, const QString &systemMessage)
{
    return KeychainError(Code::unhandled, status, systemMessage);
}

QString KeychainError::errorDescription() const
{
    switch (m_code) {
    case Code::unhandled:
        if (m_systemMessage.isEmpty())
            return QStringLiteral("Keychain error %1.").arg(m_status);
        // The message goes in last, so a "%1" inside it is kept as text.
        return QStringLiteral("Keychain error %1: %2").arg(m_status).arg(m_systemMessage);
    case Code::itemNotFound:
        return QStringLiteral("The requested keychain item was not found.");
    case Code::invalidData:
        return QStringLiteral("The stored keychain value is not valid data.");
    case Code::invalidStringEncoding:
        return QStringLiteral("The stored keychain value is not valid UTF-8.");
    }
    Q_UNREACHABLE();
}
