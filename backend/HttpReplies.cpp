/*
 * Builds the JSON replies and maps between status names and HTTP codes. The error senders each put
 * their own shape under "error" and hand it to sendJson, which sets the status and writes the
 * body. The two mappings are not inverses: ABORTED becomes 409, but 409 becomes ALREADY_EXISTS.
 */
#include "backend/HttpReplies.h"

namespace HttpReplies {

void sendJson(httplib::Response &response, int httpStatus, const nlohmann::json &body)
{
    response.status = httpStatus;
    // Replace invalid UTF-8 rather than throw: stored texts came from clients.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        "application/json; charset=utf-8");
}

void sendIdentityError(httplib::Response &response, int httpStatus, const std::string &message)
{
    // The code is the part before " :", so "WEAK_PASSWORD : too short" gives "WEAK_PASSWORD".
    // Without that mark find returns npos and the whole message is the code.
    const std::string code = message.substr(0, message.find(" :"));
    sendJson(response, httpStatus,
        { { "error",
            { { "code", httpStatus }, { "message", message },
                { "errors",
                    nlohmann::json::array({ { { "message", code }, { "domain", "global" },
                        { "reason", "invalid" } } }) } } } });
}

void sendStatusError(
    httplib::Response &response, int httpStatus, const std::string &status, const std::string &message)
{
    sendJson(response, httpStatus,
        { { "error", { { "code", httpStatus }, { "message", message }, { "status", status } } } });
}

int httpStatusOfCallableStatus(const std::string &status)
{
    if (status == "INVALID_ARGUMENT" || status == "FAILED_PRECONDITION" || status == "OUT_OF_RANGE")
        return 400;
    if (status == "UNAUTHENTICATED")
        return 401;
    if (status == "PERMISSION_DENIED")
        return 403;
    if (status == "NOT_FOUND")
        return 404;
    if (status == "ALREADY_EXISTS" || status == "ABORTED")
        return 409;
    if (status == "RESOURCE_EXHAUSTED")
        return 429;
    if (status == "CANCELLED")
        return 499;
    if (status == "UNIMPLEMENTED")
        return 501;
    if (status == "UNAVAILABLE")
        return 503;
    if (status == "DEADLINE_EXCEEDED")
        return 504;
    // INTERNAL ends here, as does any name not listed above.
    return 500;
}

void sendCallableError(httplib::Response &response, const std::string &status, const std::string &message)
{
    // Unlike sendStatusError, the body carries no numeric code; the HTTP status is worked out from
    // the name.
    sendJson(response, httpStatusOfCallableStatus(status),
        { { "error", { { "status", status }, { "message", message } } } });
}

std::string statusNameForHttpStatus(int httpStatus)
{
    switch (httpStatus) {
    case 400:
    case 405:
    case 411:
    case 413:
    case 414:
    case 415:
    case 416:
        return "INVALID_ARGUMENT";
    case 401:
        return "UNAUTHENTICATED";
    case 403:
        return "PERMISSION_DENIED";
    case 404:
        return "NOT_FOUND";
    case 409:
        return "ALREADY_EXISTS";
    case 429:
        return "RESOURCE_EXHAUSTED";
    case 503:
        return "UNAVAILABLE";
    default:
        // Codes not listed are split at 500: 502 gives INTERNAL, 422 gives INVALID_ARGUMENT.
        return httpStatus >= 500 ? "INTERNAL" : "INVALID_ARGUMENT";
    }
}

std::optional<nlohmann::json> parseObject(const std::string &body)
{
    // The false turns exceptions off, so broken JSON comes back as a discarded value.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    // Valid JSON that is an array, a text or a number is refused too, so callers can look up
    // members straight away.
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

} // namespace HttpReplies
