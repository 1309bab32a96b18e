/*
 * Serves requests that steer the running server from a test. handle() turns the body into a JSON
 * object, route() compares path and method with one branch after another, and the branch that
 * matches reads its arguments, acts on the service concerned and returns the reply. A refusal at
 * whatever depth is thrown as BadRequest and becomes an error reply in handle(). The class keeps
 * no state of its own: clock, tokens and storage are reached through the shared context, the
 * others through references, so those objects must outlive this one.
 */
#include "backend/TestControls.h"

#include "backend/FirestoreValues.h"
#include "backend/FunctionsService.h"
#include "backend/HttpReplies.h"
#include "backend/IdentityService.h"
#include "backend/PairingFunctions.h"

#include <cmath>

namespace {

// Derives the status name from the HTTP number, so a caller gives one code and the two parts of
// the reply cannot disagree.
BadRequest controlError(int status, const std::string &message)
{
    return BadRequest(status, HttpReplies::statusNameForHttpStatus(status), message);
}

// Absent and null both give the fallback, while a wrong type is refused, so a mistake in a test is
// reported instead of running on defaults. The value must be finite because callers round it or
// cast it to an integer, which has no meaningful result for infinity or NaN.
double number(const nlohmann::json &body, const char *key, double fallback)
{
    const auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return fallback;
    if (!found->is_number() || !std::isfinite(found->get<double>()))
        throw controlError(400, std::string("\"") + key + "\" must be a number");
    return found->get<double>();
}

// An empty text that was given is returned as it is, not replaced by the fallback. With the
// default fallback a caller therefore cannot tell "empty" from "absent"; findUser() treats both as
// not given.
std::string text(const nlohmann::json &body, const char *key, const std::string &fallback = {})
{
    const auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return fallback;
    if (!found->is_string())
        throw controlError(400, std::string("\"") + key + "\" must be a text");
    return found->get<std::string>();
}

// Takes JSON booleans alone: 0, 1 and "true" are refused with 400, not converted.
bool flag(const nlohmann::json &body, const char *key, bool fallback)
{
    const auto found = body.find(key);
    if (found == body.end() || found->is_null())
        return fallback;
    if (!found->is_boolean())
        throw controlError(400, std::string("\"") + key + "\" must be true or false");
    return found->get<bool>();
}

// A query parameter wins over the body, even when it is empty. This lets a GET without a body name
// its user in the URL.
std::string lookupValue(const httplib::Request &request, const nlohmann::json &body, const char *key)
{
    if (request.has_param(key))
        return request.get_param_value(key);
    return text(body, key);
}

} // namespace

TestControls::TestControls(ServiceContext &context, FaultInjector &faults, IdentityService &identity,
    FunctionsService &functions, PairingFunctions &pairing)
    : m_context(context)
    , m_faults(faults)
    , m_identity(identity)
    , m_functions(functions)
    , m_pairing(pairing)
{ }

void TestControls::handle(const httplib::Request &request, httplib::Response &response)
{
    try {
        // No body counts as {}, so a POST can run on defaults alone: an empty POST to /test/faults
        // adds one fault with status 503 for the prefix "/".
        nlohmann::json body = nlohmann::json::object();
        if (!request.body.empty()) {
            const auto parsed = HttpReplies::parseObject(request.body);
            if (!parsed)
                throw controlError(400, "the body must be a JSON object");
            body = *parsed;
        }
        // route() finishes before sendJson() is entered, so when it throws, nothing of a success
        // reply has been written yet. Exceptions other than BadRequest are not handled here and
        // pass to the caller.
        HttpReplies::sendJson(response, 200, route(request, body));
    } catch (const BadRequest &error) {
        HttpReplies::sendStatusError(response, error.httpStatus(), error.status(), error.what());
    }
}

// The id takes precedence: when both are given, the e-mail address is not tried, even if the id is
// unknown and the answer is 404. The result is a copy, so it does not show changes made to storage
// afterwards.
UserRecord TestControls::findUser(const httplib::Request &request, const nlohmann::json &body)
{
    const std::string uid = lookupValue(request, body, "localId");
    const std::string email = lookupValue(request, body, "email");
    std::optional<UserRecord> user;
    if (!uid.empty())
        user = m_context.storage.userById(uid);
    else if (!email.empty())
        user = m_context.storage.userByEmail(IdentityService::normalizedEmail(email));
    else
        throw controlError(400, "name the user with \"localId\" or \"email\"");
    if (!user)
        throw controlError(404, "no such user");
    return *user;
}

// Paths are compared whole, and a known path with another method matches no branch either, so it
// ends in the 404 at the bottom. Changes take effect at once; a branch has to check its arguments
// before it calls a setter.
nlohmann::json TestControls::route(const httplib::Request &request, const nlohmann::json &body)
{
    const std::string &path = request.path;
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";

    if (path == "/test/status" && get) {
        // The clock counts in microseconds and the reply in seconds: an offset of 1500000 is shown
        // as 1.5.
        return { { "testMode", true }, { "clockOffsetSeconds", double(m_context.clock.offsetMicros()) / 1e6 },
            { "dateSkewSeconds", double(m_context.clock.dateSkewMicros()) / 1e6 },
            { "idTokenLifetimeSeconds", m_context.tokens.idTokenLifetimeSeconds() },
            { "pairingLifetimeSeconds", m_pairing.lifetimeSeconds() },
            { "heldRequests", m_faults.heldCount() } };
    }
    if (path == "/test/clock" && post) {
        // The current values serve as defaults, so a body with one of the two leaves the other
        // alone. The offset replaces the former one and is not added to it: sending 3600 twice
        // still means one hour, stored as 3600000000. Both numbers are read before either is set,
        // so a bad second one changes nothing.
        const double offset = number(body, "offsetSeconds", double(m_context.clock.offsetMicros()) / 1e6);
        const double skew = number(body, "dateSkewSeconds", double(m_context.clock.dateSkewMicros()) / 1e6);
        m_context.clock.setOffsetMicros(int64_t(std::llround(offset * 1e6)));
        m_context.clock.setDateSkewMicros(int64_t(std::llround(skew * 1e6)));
        // "now" is read after the setters and so already shows the moved clock.
        return { { "offsetSeconds", offset }, { "dateSkewSeconds", skew },
            { "now", FirestoreValues::timestampText(m_context.clock.nowMicros()) } };
    }
    if (path == "/test/delay" && post) {
        const double milliseconds = number(body, "milliseconds", 0);
        // The range is checked before the cast, which cuts off fractions: 1.9 becomes 1. Without
        // "milliseconds" the delay is set to 0.
        if (milliseconds < 0 || milliseconds > 600'000)
            throw controlError(400, "\"milliseconds\" must be between 0 and 600000");
        m_faults.setDelay(std::chrono::milliseconds(int64_t(milliseconds)), text(body, "pathPrefix", "/"));
        return nlohmann::json::object();
    }
    if (path == "/test/faults" && post) {
        FaultInjector::Fault fault;
        fault.pathPrefix = text(body, "pathPrefix", "/");
        fault.method = text(body, "method");
        // The casts come before the range check, so the check sees the truncated number: a count
        // of 0.5 becomes 0 and is refused.
        fault.remaining = int(number(body, "count", 1));
        fault.status = int(number(body, "status", 503));
        fault.hang = flag(body, "hang", false);
        fault.holdReply = flag(body, "holdReply", false);
        fault.contentType = text(body, "contentType", "application/json");
        if (fault.remaining < 1 || fault.status < 100 || fault.status > 599)
            throw controlError(400, "\"count\" must be at least 1 and \"status\" an HTTP status");
        if (fault.hang && fault.holdReply)
            throw controlError(400, "\"hang\" and \"holdReply\" exclude each other");
        // A text is sent as it stands, which allows replies that are not JSON; other values are
        // serialised. Unlike in the helpers above, null counts as given here and yields the body
        // "null".
        if (const auto given = body.find("body"); given != body.end())
            fault.body = given->is_string() ? given->get<std::string>() : given->dump();
        m_faults.addFault(fault);
        return nlohmann::json::object();
    }
    if (path == "/test/faults" && request.method == "DELETE") {
        m_faults.clearFaults();
        return nlohmann::json::object();
    }
    if (path == "/test/hold-before-write" && post) {
        const double count = number(body, "count", 1);
        // Zero is accepted here, unlike the count of a fault, which starts at 1.
        if (count < 0 || count > 1000)
            throw controlError(400, "\"count\" must be between 0 and 1000");
        m_faults.holdBeforeWrites(int(count));
        return nlohmann::json::object();
    }
    if (path == "/test/faults/release" && post) {
        m_faults.releaseHeld();
        return nlohmann::json::object();
    }
    if (path == "/test/users" && get) {
        const UserRecord user = findUser(request, body);
        // The account document sits at users/ID and may be missing, in which case
        // "hasWrappedVaultKey" is false. The test is for the field's presence, not for its
        // content.
        const auto account = m_context.storage.document("users/" + user.uid);
        return { { "localId", user.uid }, { "email", user.email }, { "disabled", user.disabled },
            { "hasWrappedVaultKey", account && account->fields.contains("wrappedVaultKey") } };
    }
    if (path == "/test/users/disable" && post) {
        const UserRecord user = findUser(request, body);
        // "disabled" defaults to true, so the same endpoint enables a user again when it is sent
        // false.
        m_context.storage.setDisabled(user.uid, flag(body, "disabled", true));
        return nlohmann::json::object();
    }
    if (path == "/test/users/revoke" && post) {
        // ID tokens carry the generation they were issued under, and TokenService::authenticate()
        // refuses a lower one: a token of generation 2 stops working once the user's record holds
        // 3.
        m_context.storage.raiseTokenGeneration(findUser(request, body).uid);
        return nlohmann::json::object();
    }
    if (path == "/test/users/delete" && post) {
        m_functions.deleteUser(findUser(request, body).uid);
        return nlohmann::json::object();
    }
    if (path == "/test/account-data" && get) {
        // Takes the bare id and skips findUser(), which would answer 404 for a deleted user. The
        // counts can thus show what is left behind after a deletion.
        const std::string uid = lookupValue(request, body, "localId");
        if (uid.empty())
            throw controlError(400, "name the user with \"localId\"");
        return { { "userExists", m_context.storage.userById(uid).has_value() },
            { "documents", m_context.storage.documentCount(uid) },
            { "pairingSessions", m_context.storage.pairingSessionCount(uid) },
            { "refreshTokens", m_context.storage.refreshTokenCount(uid) },
            { "resetCodes", m_context.storage.resetCodeCount(uid) } };
    }
    if (path == "/test/id-token-lifetime" && post) {
        const double seconds = number(body, "seconds", 3600);
        // The lower bound keeps the truncated value at 1 or more: 1.5 becomes 1, while 0.5 would
        // have become 0. Tokens already issued keep their expiry, which is written into them.
        if (seconds < 1)
            throw controlError(400, "\"seconds\" must be at least 1");
        m_context.tokens.setIdTokenLifetimeSeconds(int64_t(seconds));
        return nlohmann::json::object();
    }
    if (path == "/test/pairing-lifetime" && post) {
        const double seconds = number(body, "seconds", 600);
        if (seconds < 1)
            throw controlError(400, "\"seconds\" must be at least 1");
        m_pairing.setLifetimeSeconds(int64_t(seconds));
        return nlohmann::json::object();
    }
    if (path == "/test/password-reset-code" && get) {
        const auto code = m_identity.lastResetCode(lookupValue(request, body, "email"));
        if (!code)
            throw controlError(404, "no reset code was sent to that address");
        return { { "oobCode", *code } };
    }
    if (path == "/test/documents" && post) {
        const UserRecord user = findUser(request, body);
        const auto documents = body.find("documents");
        if (documents == body.end() || !documents->is_array())
            throw controlError(400, "\"documents\" must be a list");
        // Read once, so the documents of one request share the same create and update time.
        const int64_t now = m_context.clock.nowMicros();
        // Entries are checked one by one while earlier ones are already written, so the whole list
        // runs in one transaction.
        m_context.storage.inTransaction([&] {
            for (const auto &entry : *documents) {
                if (!entry.is_object())
                    throw controlError(400, "each document is an object");
                const std::string relativePath = text(entry, "path");
                // The path is appended to the user's own prefix: providers/ID becomes
                // users/UID/providers/ID. A slash at either end would leave an empty segment in
                // the result.
                if (relativePath.empty() || relativePath.front() == '/' || relativePath.back() == '/')
                    throw controlError(400, "each document needs a relative \"path\" such as providers/ID");
                StoredDocument document;
                document.path = "users/" + user.uid + "/" + relativePath;
                document.createTimeMicros = document.updateTimeMicros = now;
                const auto fields = entry.find("fields");
                // Missing "fields", or a value that is not an object, gives a document without
                // fields, not an error.
                if (fields != entry.end() && fields->is_object()) {
                    for (const auto &[name, value] : fields->items())
                        document.fields[name] = FirestoreValues::readValue(value, name).stored;
                }
                m_context.storage.putDocument(document, user.uid);
            }
        });
        return { { "written", documents->size() } };
    }
    throw controlError(404, "no test control " + request.method + " " + path);
}
