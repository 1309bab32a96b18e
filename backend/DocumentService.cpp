/*
 * Answers REST requests for documents kept under users/{uid}. A request passes through handle(),
 * which peels the project and database off the path, then checks segments, method, token and
 * ownership before it picks a read, list, patch or delete. Those four rely on these checks and do
 * not repeat the ownership test. Refusals thrown as BadRequest anywhere below end up in the one
 * catch in handle(), which turns them into error replies.
 */
#include "backend/DocumentService.h"

#include "backend/Encoding.h"
#include "backend/FirestoreValues.h"
#include "backend/HttpReplies.h"

#include <charconv>
#include <set>

namespace {

// Both the default page size and the upper limit on what a client may ask for.
constexpr int maximumPageSize = 300;
constexpr const char *permissionDenied = "Missing or insufficient permissions.";

void sendError(httplib::Response &response, int httpStatus, const std::string &message)
{
    HttpReplies::sendStatusError(
        response, httpStatus, HttpReplies::statusNameForHttpStatus(httpStatus), message);
}

BadRequest invalidArgument(const std::string &message)
{
    return BadRequest(400, "INVALID_ARGUMENT", message);
}

// An invalid token, or the account gone by the time the write starts.
BadRequest unauthenticated()
{
    return BadRequest(401, "UNAUTHENTICATED",
        "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie or "
        "other valid authentication credential.");
}

// Foreign paths, unlisted fields, wrong kinds and oversized values all get this same reply, so it
// does not tell the client which rule refused.
BadRequest denied()
{
    return BadRequest(403, "PERMISSION_DENIED", permissionDenied);
}

// Keeps empty segments: "a//b" gives "a", "", "b" and "a/" gives "a", "". The loop runs while
// start equals the size so that a trailing slash still yields its empty segment.
std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// Accepts 1 to 128 ASCII letters, digits or underscores, not starting with a digit: "a2" passes,
// "2a" does not. Dots are refused, so a mask can name top-level fields only.
bool isFieldName(const std::string &name)
{
    if (name.empty() || name.size() > 128 || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// Which fields a client may write in a document, and in which kind of value.
struct WritableField
{
    FirestoreValues::Kind kind;
    // Zero means no limit. Only a string kind may have another value, because patchDocument reads
    // "stringValue" whenever the limit is above zero.
    size_t maximumBytes;
};

std::map<std::string, WritableField> writableFields(const std::vector<std::string> &segments)
{
    using Kind = FirestoreValues::Kind;
    // Segment count is enough to tell the shapes apart because handle() has already matched the
    // first two segments to the user. A path of another shape gets an empty map, so any field
    // named in a patch is denied.
    if (segments.size() == 2) // users/{uid}: the account document
        return { { "vaultRevision", { Kind::string, DocumentService::maximumRevisionBytes } } };
    if (segments.size() == 4 && segments[2] == "providers") // an entry document
        return {
            { "ciphertext", { Kind::string, DocumentService::maximumCiphertextBytes } },
            { "visibleOnMac", { Kind::boolean, 0 } },
            { "visibleOnMobile", { Kind::boolean, 0 } },
            { "updatedAt", { Kind::timestamp, 0 } },
        };
    return {};
}

} // namespace

DocumentService::DocumentService(ServiceContext &context)
    : m_context(context)
{ }

// For project "demo" and path "users/u1" this gives
// "projects/demo/databases/(default)/documents/users/u1".
std::string DocumentService::resourceName(const std::string &path) const
{
    return "projects/" + m_context.options.projectId + "/databases/(default)/documents/" + path;
}

nlohmann::json DocumentService::documentJson(const StoredDocument &document) const
{
    return {
        { "name", resourceName(document.path) },
        { "fields", document.fields },
        { "createTime", FirestoreValues::timestampText(document.createTimeMicros) },
        { "updateTime", FirestoreValues::timestampText(document.updateTimeMicros) },
    };
}

void DocumentService::handle(
    const httplib::Request &request, httplib::Response &response, std::string_view subpath)
{
    const std::string projectPrefix = "/v1/projects/";
    if (!subpath.starts_with(projectPrefix)) {
        sendError(response, 404, "Unknown document database path.");
        return;
    }
    subpath.remove_prefix(projectPrefix.size());
    const size_t projectEnd = subpath.find('/');
    const std::string_view project = subpath.substr(0, projectEnd);
    if (project != m_context.options.projectId) {
        sendError(response, 404,
            "The project " + std::string(project) + " does not exist or it does not contain a database.");
        return;
    }
    // A path that ends right after the project has no slash; dropping all of it leaves an empty
    // rest, which then fails the database check with 404.
    subpath.remove_prefix(projectEnd == std::string_view::npos ? subpath.size() : projectEnd);
    const std::string_view databasePrefix = "/databases/(default)/documents";
    if (!subpath.starts_with(databasePrefix)) {
        sendError(response, 404, "The database does not exist; only (default) is served.");
        return;
    }
    subpath.remove_prefix(databasePrefix.size());
    // The bare documents root is a known path that nobody may read, hence 403. Text glued to the
    // prefix, as in "documentsX", is an unknown path, hence 404.
    if (subpath.empty() || subpath == "/" || subpath[0] != '/') {
        sendError(response, subpath.empty() || subpath == "/" ? 403 : 404,
            subpath.empty() || subpath == "/" ? permissionDenied : "Unknown document database path.");
        return;
    }
    const std::string path(subpath.substr(1));

    // Only BadRequest is turned into a reply here; a DatabaseError passes on to the caller.
    try {
        const auto segments = splitPath(path);
        for (const auto &segment : segments) {
            if (!Encoding::isSafeIdentifier(segment))
                throw invalidArgument("Document path segments must be letters, digits, '-' or '_': " + path);
        }
        if (request.method != "GET" && request.method != "HEAD" && request.method != "PATCH"
            && request.method != "DELETE") {
            sendError(response, 405, "Method " + request.method + " is not supported on documents.");
            return;
        }
        const auto user
            = m_context.tokens.authenticate(m_context.storage, request.get_header_value("Authorization"));
        if (!user)
            throw unauthenticated();
        // The size test comes first because it guards segments[1]. It also denies the bare "users"
        // collection, so accounts cannot be listed.
        if (segments.size() < 2 || segments[0] != "users" || segments[1] != user->uid)
            throw denied();

        // Collections and documents alternate along a path: "users/u1/providers" has three
        // segments and is listed, "users/u1/providers/p1" has four and is a document.
        const bool isDocumentPath = segments.size() % 2 == 0;
        if (request.method == "GET" || request.method == "HEAD") {
            if (isDocumentPath)
                getDocument(path, response);
            else
                listCollection(request, path, response);
        } else if (!isDocumentPath) {
            throw invalidArgument("A document path has an even number of segments: " + path);
        } else if (request.method == "PATCH") {
            patchDocument(request, path, segments, response);
        } else {
            // Only DELETE can get this far, since the method check above let through nothing else.
            deleteDocument(path, segments, response);
        }
    } catch (const BadRequest &error) {
        HttpReplies::sendStatusError(response, error.httpStatus(), error.status(), error.what());
    }
}

void DocumentService::getDocument(const std::string &path, httplib::Response &response)
{
    const auto document = m_context.storage.document(path);
    if (!document) {
        sendError(response, 404, "Document \"" + resourceName(path) + "\" not found.");
        return;
    }
    HttpReplies::sendJson(response, 200, documentJson(*document));
}

// Pages by the last id sent rather than by an offset. The token is that id in base64url, so the
// server keeps no state between pages.
void DocumentService::listCollection(
    const httplib::Request &request, const std::string &path, httplib::Response &response)
{
    int pageSize = maximumPageSize;
    if (request.has_param("pageSize")) {
        const std::string text = request.get_param_value("pageSize");
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Requiring the parse to reach the end refuses "10x", and the error code catches overflow.
        // Zero keeps the default of 300, and 1000 is cut to 300.
        if (error != std::errc() || end != text.data() + text.size() || value < 0)
            throw invalidArgument("pageSize must be a non-negative whole number.");
        if (value > 0)
            pageSize = std::min(value, maximumPageSize);
    }
    std::string afterId;
    if (request.has_param("pageToken") && !request.get_param_value("pageToken").empty()) {
        const auto decoded = Encoding::base64UrlDecode(request.get_param_value("pageToken"));
        // The token comes back from the client, so its decoded id must pass the same check as a
        // path segment.
        if (!decoded || !Encoding::isSafeIdentifier(*decoded))
            throw invalidArgument("Invalid page token.");
        afterId = *decoded;
    }

    // One extra document shows whether another page exists. With a page size of 2 and three
    // documents returned, the third is dropped and the second one's id becomes the next token.
    auto documents = m_context.storage.listDocuments(path, afterId, pageSize + 1);
    nlohmann::json reply = nlohmann::json::object();
    const bool hasMore = int(documents.size()) > pageSize;
    if (hasMore)
        documents.resize(size_t(pageSize));
    // An empty collection replies with {} and no "documents" key.
    if (!documents.empty()) {
        auto &list = reply["documents"] = nlohmann::json::array();
        for (const auto &document : documents)
            list.push_back(documentJson(document));
    }
    // Must follow the trimming above, so that back() is the last document sent and not the extra
    // one.
    if (hasMore)
        reply["nextPageToken"] = Encoding::base64UrlEncode(splitDocumentPath(documents.back().path).second);
    HttpReplies::sendJson(response, 200, reply);
}

// Checks the form of the body and mask first, then does the account check, permission checks and
// merge in one transaction, so the document it merges into cannot change in between.
void DocumentService::patchDocument(const httplib::Request &request, const std::string &path,
    const std::vector<std::string> &segments, httplib::Response &response)
{
    const auto body = HttpReplies::parseObject(request.body);
    if (!body)
        throw invalidArgument("Invalid JSON payload received.");
    // Read in place: copying a client's value recurses as deep as it nests.
    static const nlohmann::json noFields = nlohmann::json::object();
    // Points into body or at the static empty object, so body must stay alive while it is used. A
    // null "fields" counts as absent.
    const nlohmann::json *givenFields = &noFields;
    if (const auto found = body->find("fields"); found != body->end() && !found->is_null()) {
        if (!found->is_object())
            throw invalidArgument("Invalid value at 'document.fields'.");
        givenFields = &*found;
    }

    std::map<std::string, FirestoreValues::Value> values;
    for (const auto &[name, value] : givenFields->items()) {
        if (!isFieldName(name))
            throw invalidArgument("Invalid field name: " + name);
        values.emplace(name, FirestoreValues::readValue(value, name));
    }

    std::set<std::string> mask;
    bool hasMask = false;
    // The parameter repeats once per field, and the set drops duplicates. Body fields left out of
    // a mask are ignored, neither checked nor written.
    const auto [first, last] = request.params.equal_range("updateMask.fieldPaths");
    for (auto it = first; it != last; ++it) {
        if (!isFieldName(it->second))
            throw invalidArgument("Invalid field path in updateMask: " + it->second);
        mask.insert(it->second);
        hasMask = true;
    }

    const int64_t now = m_context.clock.nowMicros();
    const auto allowed = writableFields(segments);
    std::optional<StoredDocument> written;
    m_context.beforeWrite();
    m_context.storage.inTransaction([&] {
        // The account may have been deleted since its token was checked.
        if (!m_context.storage.userById(segments[1]))
            throw unauthenticated();
        auto existing = m_context.storage.document(path);
        // Holds the names this patch sets or removes. If ciphertext and updatedAt are stored and
        // the body has only ciphertext, a mask of ciphertext leaves updatedAt alone, while no mask
        // removes it.
        std::set<std::string> affected = mask;
        if (!hasMask) {
            // Without a mask the body replaces the whole document.
            for (const auto &[name, value] : values)
                affected.insert(name);
            if (existing) {
                for (const auto &[name, value] : existing->fields.items())
                    affected.insert(name);
            }
        }
        // Checks every affected name before changing anything. Removing a field needs the same
        // permission as writing it, but has no kind or size to check.
        for (const auto &name : affected) {
            const auto rule = allowed.find(name);
            if (rule == allowed.end())
                throw denied();
            const auto value = values.find(name);
            if (value == values.end())
                continue;
            if (value->second.kind != rule->second.kind)
                throw denied();
            // The limit counts bytes, not characters, and a value of exactly the limit passes. The
            // zero test keeps booleans and timestamps from reaching the "stringValue" lookup,
            // which would throw.
            if (rule->second.maximumBytes > 0
                && value->second.stored.at("stringValue").get_ref<const std::string &>().size()
                    > rule->second.maximumBytes)
                throw denied();
        }

        // Starting from the stored document keeps its creation time and the fields this patch does
        // not touch.
        StoredDocument document = existing.value_or(StoredDocument {});
        if (!existing) {
            document.path = path;
            document.createTimeMicros = now;
        }
        for (const auto &name : affected) {
            const auto value = values.find(name);
            if (value == values.end())
                document.fields.erase(name);
            else
                document.fields[name] = value->second.stored;
        }
        // Keeps the update time from falling before the creation time if the clock steps back:
        // created at 2000 with now at 1500 stores 2000.
        document.updateTimeMicros = std::max(now, document.createTimeMicros);
        m_context.storage.putDocument(document, segments[1]);
        written = document;
    });
    HttpReplies::sendJson(response, 200, documentJson(*written));
}

void DocumentService::deleteDocument(
    const std::string &path, const std::vector<std::string> &segments, httplib::Response &response)
{
    // Clients delete entries only; the account document goes with the account.
    if (segments.size() != 4 || segments[2] != "providers")
        throw denied();
    // No existence check is made here, so a missing entry is not reported as 404.
    m_context.storage.deleteDocument(path);
    HttpReplies::sendJson(response, 200, nlohmann::json::object());
}
