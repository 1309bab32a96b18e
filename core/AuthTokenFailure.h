#pragma once

#include <QString>
#include <optional>

// Why the identity or secure-token service rejected a token.
enum class AuthTokenFailure
{
    // The stored sign-in no longer works; the user must sign in again.
    sessionExpired,
    // The account was deleted or disabled.
    accountGone,
};

// The token failure an error message of the identity or secure-token service
// names, if any. Account codes win over session codes.
std::optional<AuthTokenFailure> authTokenFailure(const QString &serverMessage);
