/*
 * Maps the text of a rejected token's error message to a failure reason by searching it for known
 * codes as substrings, so extra words around a code do no harm.
 */
#include "core/AuthTokenFailure.h"

namespace {

struct FailureCode
{
    const char *code;
    AuthTokenFailure failure;
};

// Tried in this order; the first code found anywhere in the message decides.
constexpr FailureCode failureCodes[] = {
    { "USER_NOT_FOUND", AuthTokenFailure::accountGone },
    { "USER_DISABLED", AuthTokenFailure::accountGone },
    { "TOKEN_EXPIRED", AuthTokenFailure::sessionExpired },
    { "INVALID_REFRESH_TOKEN", AuthTokenFailure::sessionExpired },
    { "INVALID_GRANT_TYPE", AuthTokenFailure::sessionExpired },
    { "MISSING_REFRESH_TOKEN", AuthTokenFailure::sessionExpired },
    { "PROJECT_NUMBER_MISMATCH", AuthTokenFailure::sessionExpired },
    { "CREDENTIAL_TOO_OLD_LOGIN_AGAIN", AuthTokenFailure::sessionExpired },
};

} // namespace

std::optional<AuthTokenFailure> authTokenFailure(const QString &serverMessage)
{
    const QString message = serverMessage.toUpper();
    for (const FailureCode &entry : failureCodes) {
        // "TOKEN_EXPIRED USER_DISABLED" gives accountGone: table order decides, not position in
        // the text.
        if (message.contains(QLatin1String(entry.code)))
            return entry.failure;
    }
    return std::nullopt;
}
