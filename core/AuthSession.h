#pragma once

#include <QString>

// The stored sign-in: the identity service's user id, the account's e-mail
// address and the long-lived refresh token that obtains new ID tokens.
struct AuthSession
{
    QString userID;
    QString email;
    QString refreshToken;

    bool operator==(const AuthSession &) const = default;
};
