/*
 * Turns the outcome of a device-owner check into an exception with two faces: a log text that
 * carries the system's words, and a user sentence chosen from the code alone.
 */
#include "Kivo/state/LocalAuthenticationError.h"

#include "Kivo/state/PlatformWording.h"

namespace {

const char *codeName(LocalAuthenticationError::Code code)
{
    using Code = LocalAuthenticationError::Code;
    switch (code) {
    case Code::unavailable:
        return "unavailable";
    case Code::failed:
        return "failed";
    case Code::interrupted:
        return "interrupted";
    case Code::cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return "unknown";
}

} // namespace

LocalAuthenticationError::LocalAuthenticationError(Code code, std::optional<QString> systemText)
    : m_code(code)
    , m_systemText(std::move(systemText))
{
    // Built once and stored, because what() hands out a pointer into this string. It reads the
    // member, as the parameter has been moved from.
    m_what = std::string("LocalAuthenticationError.") + codeName(code)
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
    // A value outside the enumerators reads as a plain failure.
    return PlatformWording::localAuthenticationFailed();
}
