#pragma once

#include "Kivo/state/AppStateError.h"

#include <exception>
#include <optional>

// Telling failures apart where the state layer routes them by kind.
namespace AppStateFailures {

// The case of an AppStateError; none for any other failure.
inline std::optional<AppStateError::Code> appStateErrorCode(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AppStateError &appError) {
        return appError.code();
    } catch (...) {
        return std::nullopt;
    }
}

inline bool is(const std::exception_ptr &error, AppStateError::Code code)
{
    return appStateErrorCode(error) == code;
}

// The server refused the request's ID token (see AppStateError).
inline bool isAuthenticationRefusal(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AppStateError &appError) {
        return appError.isAuthenticationRefusal();
    } catch (...) {
        return false;
    }
}

} // namespace AppStateFailures
