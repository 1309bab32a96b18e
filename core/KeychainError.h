#pragma once

#include <QString>
#include <exception>
#include <string>

// A failure of the keychain: a missing item, bytes that are not what the
// caller asked for, or any other answer of the secret store with its code and
// message.
class KeychainError : public std::exception
{
public:
    enum class Code
    {
        unhandled,
        itemNotFound,
        invalidData,
        invalidStringEncoding,
    };

    explicit KeychainError(Code code);
    static KeychainError unhandled(qint32 status, const QString &systemMessage);

    Code code() const { return m_code; }
    // The secret store's own code and message; meaningful for `unhandled` only.
    qint32 status() const { return m_status; }
    QString systemMessage() const { return m_systemMessage; }

    // The user text of the failure.
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    KeychainError(Code code, qint32 status, const QString &systemMessage);

    Code m_code;
    qint32 m_status = 0;
    QString m_systemMessage;
    std::string m_what;
};
