/*
 * Serves callable functions by name. A request passes checks of its path, method, content type and
 * body before its token is looked at, and then runs the function found in the map. Functions get
 * the signed-in user and the request's data, and either return a result or throw a BadRequest,
 * which becomes the error reply. The pairing functions are bound to an object held by reference,
 * so it must outlive this service.
 */
#include "backend/FunctionsService.h"

#include "backend/Encoding.h"
#include "backend/HttpReplies.h"

#include <charconv>

namespace {

// The wrapped-key text of a 32-byte vault key: "v2$" + PBKDF2 iteration count
// + "$" + base64 of salt (16), nonce (12), sealed key (32) and tag (16).
constexpr size_t wrappedKeyPayloadBytes = 16 + 12 + 32 + 16;
// Both limits are inclusive.
constexpr uint64_t minimumIterations = 100'000;
constexpr uint64_t maximumIterations = 10'000'000;
constexpr size_t keyCheckBytes = 32;

bool isWrappedVaultKey(const std::string &text)
{
    constexpr std::string_view prefix = "v2$";
    if (!text.starts_with(prefix))
        return false;
    // In "v2$600000$..." the search starts at 3 and finds the separator at 9, which leaves the six
    // characters "600000" as the count.
    const size_t separator = text.find('$', prefix.size());
    if (separator == std::string::npos)
        return false;
    const std::string_view count(text.data() + prefix.size(), separator - prefix.size());
    // Refusing a leading zero leaves each count a single spelling.
    if (count.empty() || count[0] == '0')
        return false;
    uint64_t iterations = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    // from_chars stops quietly at the first character that is no digit, so "600000x" is caught by
    // comparing the end. A number too large for 64 bits sets the error.
    if (error != std::errc() || end != count.data() + count.size() || iterations < minimumIterations
        || iterations > maximumIterations)
        return false;
    const auto payload = Encoding::base64DecodeStrict(std::string_view(text).substr(separator + 1));
    // The payload must be 76 bytes, which is 104 base64 characters with padding. Only the form is
    // checked; nothing here opens the key.
    return payload && payload->size() == wrappedKeyPayloadBytes;
}

std::string requiredString(const nlohmann::json &data, const char *key)
{
    const auto found = data.find(key);
    // A missing key, another type and an empty text all get the same answer. The reference avoids
    // copying the text just to test it.
    if (found == data.end() || !found->is_string() || found->get_ref<const std::string &>().empty())
        throw callableError("INVALID_ARGUMENT", std::string("The request needs \"") + key + "\" as a text.");
    return found->get<std::string>();
}

} // namespace

BadRequest callableError(const std::string &status, const std::string &message)
{
    // Callers give only the status name, so the HTTP status can't disagree with it.
    return BadRequest(HttpReplies::httpStatusOfCallableStatus(status), status, message);
}

FunctionsService::FunctionsService(ServiceContext &context, PairingFunctions &pairing)
    : m_context(context)
{
    using namespace std::placeholders;
    // The keys are the names clients call. A name missing here is answered with NOT_FOUND.
    m_functions = {
        { "setRecoveryKey", std::bind(&FunctionsService::setRecoveryKey, this, _1, _2) },
        { "deleteAccount", std::bind(&FunctionsService::deleteAccount, this, _1, _2) },
        { "createPairingSession", std::bind(&PairingFunctions::create, &pairing, _1, _2) },
        { "getPairingSession", std::bind(&PairingFunctions::get, &pairing, _1, _2) },
        { "joinPairingSession", std::bind(&PairingFunctions::join, &pairing, _1, _2) },
        { "approvePairingSession", std::bind(&PairingFunctions::approve, &pairing, _1, _2) },
        { "consumePairingSession", std::bind(&PairingFunctions::consume, &pairing, _1, _2) },
        { "cancelPairingSession", std::bind(&PairingFunctions::cancel, &pairing, _1, _2) },
    };
}

void FunctionsService::handle(
    const httplib::Request &request, httplib::Response &response, std::string_view subpath)
{
    try {
        // subpath: "/{project}/{name}"
        if (subpath.size() < 2)
            throw callableError(
                "NOT_FOUND", "Kivo's server doesn't offer this action. Update Kivo and try again.");
        // For "/demo/deleteAccount" the slash is found at 5, so the project is the 4 characters
        // from 1 and the name starts at 6. Without a second slash the name is empty and matches no
        // function; a further slash stays in the name and fails the same way.
        const size_t nameStart = subpath.find('/', 1);
        const std::string_view project
            = subpath.substr(1, nameStart == std::string_view::npos ? nameStart : nameStart - 1);
        const std::string_view name
            = nameStart == std::string_view::npos ? std::string_view() : subpath.substr(nameStart + 1);
        // The map's std::less<> lets it search by string_view without building a string.
        const auto function = m_functions.find(name);
        if (project != m_context.options.projectId || function == m_functions.end())
            throw callableError(
                "NOT_FOUND", "Kivo's server doesn't offer this action. Update Kivo and try again.");
        if (request.method != "POST") {
            // Written out here because callableError would turn INVALID_ARGUMENT into 400, not
            // 405.
            HttpReplies::sendJson(response, 405,
                { { "error",
                    { { "status", "INVALID_ARGUMENT" },
                        { "message", "Functions are called with POST." } } } });
            return;
        }
        // A search rather than a comparison, so that "application/json; charset=utf-8" passes too.
        if (request.get_header_value("Content-Type").find("application/json") == std::string::npos)
            throw callableError("INVALID_ARGUMENT", "Bad Request: the body must be JSON.");
        const auto body = HttpReplies::parseObject(request.body);
        // "data" must be present but may be null.
        if (!body || !body->contains("data"))
            throw callableError("INVALID_ARGUMENT", "Bad Request: the body must be an object with \"data\".");
        const auto user
            = m_context.tokens.authenticate(m_context.storage, request.get_header_value("Authorization"));
        if (!user)
            throw callableError("UNAUTHENTICATED", "Unauthenticated: sign in again.");
        // Passed by reference: copying a client's value recurses as deep as it nests.
        static const nlohmann::json noData = nlohmann::json::object();
        // Refers into `body`, which has to stay alive until the function returns.
        const nlohmann::json &data = body->at("data");
        // Null data reaches the function as an empty object. Both branches are const objects of
        // one type, so the choice yields a reference and not a copy.
        nlohmann::json result = function->second(*user, data.is_null() ? noData : data);
        HttpReplies::sendJson(response, 200, { { "result", std::move(result) } });
    } catch (const BadRequest &error) {
        // Only BadRequest is answered here; other exceptions leave handle.
        HttpReplies::sendCallableError(response, error.status(), error.what());
    }
}

nlohmann::json FunctionsService::setRecoveryKey(const UserRecord &user, const nlohmann::json &data)
{
    if (!data.is_object())
        throw callableError("INVALID_ARGUMENT", "The request data must be an object.");
    const std::string mode = requiredString(data, "mode");
    if (mode != "setup" && mode != "change")
        throw callableError("INVALID_ARGUMENT", "The mode must be \"setup\" or \"change\".");
    const std::string wrappedKey = requiredString(data, "wrappedVaultKey");
    if (!isWrappedVaultKey(wrappedKey))
        throw callableError("INVALID_ARGUMENT", "The wrapped vault key is not in the expected form.");
    const std::string keyCheck = requiredString(data, "vaultKeyCheck");
    const auto checkBytes = Encoding::base64DecodeStrict(keyCheck);
    // The check is measured after decoding: 32 bytes, sent as 44 characters.
    if (!checkBytes || checkBytes->size() != keyCheckBytes)
        throw callableError("INVALID_ARGUMENT", "The vault key check is not in the expected form.");

    const std::string path = "users/" + user.uid;
    m_context.storage.inTransaction([&] {
        // Read again because the account may have changed or gone since the token was checked. The
        // stored key check and the email below come from this record, not from `user`.
        const auto current = m_context.storage.userById(user.uid);
        if (!current)
            throw callableError("UNAUTHENTICATED", "Unauthenticated: sign in again.");
        auto account = m_context.storage.document(path);
        // A missing document counts as having no key, so "setup" works both for a new account and
        // for one whose document has other fields only.
        const bool hasKey = account && account->fields.contains("wrappedVaultKey");
        if (mode == "setup" && hasKey)
            throw callableError("ALREADY_EXISTS", "This account already has a recovery passphrase.");
        if (mode == "change") {
            if (!hasKey)
                throw callableError("FAILED_PRECONDITION",
                    "This account has no recovery passphrase yet, so there is nothing to change.");
            // A change re-wraps the same vault key; another check means another
            // key, which would cut the account off from its entries.
            if (!current->vaultKeyCheck || !Encoding::constantTimeEquals(*current->vaultKeyCheck, keyCheck))
                throw callableError("FAILED_PRECONDITION",
                    "This device's vault key doesn't match your account's. Sign out, sign in again and "
                    "unlock "
                    "with your recovery passphrase, then change it.");
        }
        const int64_t now = m_context.clock.nowMicros();
        // Starting from the existing document keeps its other fields and its creation time; path,
        // creation time and email are filled in only for a new one.
        StoredDocument document = account.value_or(StoredDocument {});
        if (!account) {
            document.path = path;
            document.createTimeMicros = now;
            document.fields["email"] = { { "stringValue", current->email } };
        }
        document.fields["wrappedVaultKey"] = { { "stringValue", wrappedKey } };
        document.fields["hasWrappedVaultKey"] = { { "booleanValue", true } };
        // If the clock has gone back, the update time still doesn't fall before the creation time.
        document.updateTimeMicros = std::max(now, document.createTimeMicros);
        m_context.storage.putDocument(document, user.uid);
        // A later "change" is compared with this check, so it is written in the same transaction
        // as the wrapped key it belongs to.
        m_context.storage.setVaultKeyCheck(user.uid, keyCheck);
    });
    return { { "hasWrappedVaultKey", true } };
}

nlohmann::json FunctionsService::deleteAccount(const UserRecord &user, const nlohmann::json &)
{
    // The id comes from the authenticated user and the request data is ignored, so a caller can
    // delete only their own account.
    deleteUser(user.uid);
    return nlohmann::json::object();
}

void FunctionsService::deleteUser(const std::string &uid)
{
    m_context.storage.deleteUserAndData(uid, m_context.clock.nowMicros());
}
