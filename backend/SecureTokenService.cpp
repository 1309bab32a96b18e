/*
 * Exchanges a refresh token for a fresh ID token. The handler checks path, method, API key, body,
 * grant type and token in that order, and the first failure writes its error reply and ends the
 * request. A well-formed token is then looked up by digest, and the record found leads to the
 * account, whose current state decides whether an ID token is issued.
 */
#include "backend/SecureTokenService.h"

#include "backend/Encoding.h"
#include "backend/HttpReplies.h"

#include <nlohmann/json.hpp>

namespace {

void sendError(httplib::Response &response, int httpStatus, const std::string &message)
{
    HttpReplies::sendStatusError(
        response, httpStatus, HttpReplies::statusNameForHttpStatus(httpStatus), message);
}

// The form fields of the body (or of a JSON body, which the hosted service
// also takes).
std::optional<httplib::Params> readFields(const httplib::Request &request)
{
    httplib::Params fields;
    const std::string contentType = request.get_header_value("Content-Type");
    // A substring search, so that a header with parameters, such as "application/json;
    // charset=utf-8", still counts as JSON.
    if (contentType.find("application/json") != std::string::npos) {
        const auto body = HttpReplies::parseObject(request.body);
        if (!body)
            return std::nullopt;
        for (const auto &[key, value] : body->items()) {
            // One value that is not a string refuses the whole body: {"grant_type": 1} ends as an
            // invalid payload, not as a missing grant type.
            if (!value.is_string())
                return std::nullopt;
            fields.emplace(key, value.get<std::string>());
        }
        return fields;
    }
    httplib::detail::parse_query_text(request.body, fields);
    return fields;
}

// A missing field and an empty one both come back as an empty string, so the handler needs only
// one check for each.
std::string field(const httplib::Params &fields, const char *name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

} // namespace

SecureTokenService::SecureTokenService(ServiceContext &context)
    : m_context(context)
{ }

void SecureTokenService::handle(
    const httplib::Request &request, httplib::Response &response, std::string_view subpath)
{
    if (subpath != "/v1/token") {
        sendError(response, 404, "NOT_FOUND");
        return;
    }
    if (request.method != "POST") {
        sendError(response, 405, "Only POST is supported");
        return;
    }
    // A missing key answers 403 and a wrong one 400; both are settled before the body is parsed.
    if (!request.has_param("key")) {
        sendError(response, 403, "API_KEY_INVALID : The request is missing a valid API key.");
        return;
    }
    if (!Encoding::constantTimeEquals(request.get_param_value("key"), m_context.options.apiKey)) {
        sendError(response, 400, "API_KEY_INVALID : API key not valid. Please pass a valid API key.");
        return;
    }
    const auto fields = readFields(request);
    if (!fields) {
        sendError(response, 400, "INVALID_ARGUMENT : Invalid JSON payload received.");
        return;
    }
    const std::string grantType = field(*fields, "grant_type");
    const std::string refreshToken = field(*fields, "refresh_token");
    if (grantType.empty()) {
        sendError(response, 400, "MISSING_GRANT_TYPE");
        return;
    }
    if (grantType != "refresh_token") {
        sendError(response, 400, "INVALID_GRANT_TYPE");
        return;
    }
    if (refreshToken.empty()) {
        sendError(response, 400, "MISSING_REFRESH_TOKEN");
        return;
    }

    // Storage is keyed by the digest, so the token as the client sent it is not used for the
    // lookup.
    const auto stored = m_context.storage.refreshToken(TokenService::refreshTokenDigest(refreshToken));
    if (!stored) {
        // A deleted account leaves no tokens behind; its former tokens still
        // name it, and only its bare id is remembered, so they are told apart
        // from made-up ones.
        const auto uid = TokenService::uidOfRefreshToken(refreshToken);
        if (uid && m_context.storage.wasDeleted(*uid))
            sendError(response, 400, "USER_NOT_FOUND");
        else
            sendError(response, 400, "INVALID_REFRESH_TOKEN");
        return;
    }
    const auto user = m_context.storage.userById(stored->uid);
    if (!user) {
        sendError(response, 400, "USER_NOT_FOUND");
        return;
    }
    // Tested before the generation, so a disabled account with an outdated token is reported as
    // disabled.
    if (user->disabled) {
        sendError(response, 400, "USER_DISABLED");
        return;
    }
    // Changing the password or raising the generation adds one to the account's number. A token
    // stored with 3 fails once the account is at 4, while equal numbers pass.
    if (stored->tokenGeneration < user->tokenGeneration) {
        sendError(response, 400, "TOKEN_EXPIRED");
        return;
    }

    // One ID token fills both access_token and id_token, and the client gets back the refresh
    // token it sent.
    const std::string idToken = m_context.tokens.issueIdToken(*user);
    HttpReplies::sendJson(response, 200,
        {
            { "access_token", idToken },
            { "expires_in", std::to_string(m_context.tokens.idTokenLifetimeSeconds()) },
            { "token_type", "Bearer" },
            { "refresh_token", refreshToken },
            { "id_token", idToken },
            { "user_id", user->uid },
            { "project_id", m_context.options.projectId },
        });
}
