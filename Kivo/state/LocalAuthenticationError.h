#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

// Why confirming the device owner did not succeed. The payload keeps the
// system's own text for logs; the user sentence never includes it.
class LocalAuthenticationError : public std::exception
{
public:
    enum class Code
    {
        unavailable,
        failed,
        interrupted,
        cancelled
    };

    explicit LocalAuthenticationError(Code code, std::optional<QString> systemText = std::nullopt);

    Code code() const { return m_code; }
    std::optional<QString> systemText() const { return m_systemText; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Code m_code;
    std::optional<QString> m_systemText;
    std::string m_what;
};
