#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

// Reply shapes of the hosted services, so clients read our errors exactly as
// theirs.
namespace HttpReplies {

void sendJson(httplib::Response &response, int httpStatus, const nlohmann::json &body);

// Identity service: {"error":{"code","message","errors":[...]}}; the message is
// the service's error code, possibly followed by " : " and an explanation.
void sendIdentityError(httplib::Response &response, int httpStatus, const std::string &message);

// Document database and secure-token service: {"error":{"code","message","status"}}.
void sendStatusError(
    httplib::Response &response, int httpStatus, const std::string &status, const std::string &message);

// Callable functions: {"error":{"status","message"}}; the HTTP status follows
// from the status name.
void sendCallableError(httplib::Response &response, const std::string &status, const std::string &message);
int httpStatusOfCallableStatus(const std::string &status);

// The canonical status name that goes with an HTTP status.
std::string statusNameForHttpStatus(int httpStatus);

// A JSON object from a request body, or nothing for anything else.
std::optional<nlohmann::json> parseObject(const std::string &body);

} // namespace HttpReplies

// A client's mistake found while reading a request: the service answers it
// with its own error shape and status.
class BadRequest : public std::runtime_error
{
public:
    BadRequest(int httpStatus, std::string status, const std::string &message)
        : std::runtime_error(message)
        , m_httpStatus(httpStatus)
        , m_status(std::move(status))
    { }
    int httpStatus() const { return m_httpStatus; }
    const std::string &status() const { return m_status; }

private:
    int m_httpStatus;
    std::string m_status;
};
