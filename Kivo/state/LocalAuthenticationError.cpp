#include "Kivo/state/LocalAuthenticationError.h"

#include "Kivo/state/PlatformWording.h"

LocalAuthenticationError::LocalAuthenticationError(Code code, std::optional<QString> systemText)
    : m_code(code)
    , m_systemText(std::move(systemText))
{
    static const char *const names[] = { "unavailable", "failed", "interrupted", "cancelled" };
    m_what = std::string("LocalAuthenticationError.") + names[int(code)]
        + (m_systemText ? "(" + m_systemText->toStdString() + ")" : std::string());
}

QString LocalAuthenticationError::errorDescription() const
{
    switch (m_code) {
    case Code::unavailable:
        return PlatformWording::localAuthenticationUnavailable();
    case Code::failed:
        return PlatformWording::localAuthenticationFailed();
    case Code::interrupted:
        return PlatformWording::localAuthenticationInterrupted();
    case Code::cancelled:
        return PlatformWording::localAuthenticationCancelled();
    }
    return PlatformWording::localAuthenticationFailed();
}
