#include "backend/BackendServer.h"

#include "backend/Encoding.h"
#include "backend/HttpReplies.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace {

constexpr size_t maximumBodyBytes = size_t(1024) * 1024;
// A refused body is still read up to this much, so its sender gets to read the 413
// instead of a reset connection; a longer one is cut off.
constexpr size_t maximumDroppedBodyBytes = 16 * maximumBodyBytes;

std::filesystem::path prepareDataDirectory(const std::filesystem::path &directory)
{
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(
        directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return directory;
}

bool hasPrefix(const std::string &path, std::string_view prefix)
{
    return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::string typeName(const std::type_info &type)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// An exception that escaped a request's handling, for the log: its type and
// what(). Never anything of the request itself.
std::string describeException(const std::exception_ptr &caught)
{
    if (!caught)
        return "no exception";
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception &error) {
        return typeName(typeid(error)) + ": " + error.what();
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type ? typeName(*type) : "an exception of unknown type";
    }
}

} // namespace

BackendServer::BackendServer(ServerOptions options)
    : m_options(std::move(options))
    , m_storage((prepareDataDirectory(m_options.dataDirectory) / "kivo-backend.sqlite3").string())
    , m_tokens(TokenService::loadOrCreateSigningKey(m_options.dataDirectory / "id-token.key"),
          m_options.projectId, m_clock)
    , m_passwordHasher(m_options.testMode ? PasswordHasher::testCost : PasswordHasher::standardCost)
    , m_context { m_options, m_clock, m_storage, m_tokens, m_passwordHasher,
        m_options.testMode ? &m_faults : nullptr }
    , m_identity(m_context)
    , m_secureToken(m_context)
    , m_documents(m_context)
    , m_pairing(m_context)
    , m_functions(m_context, m_pairing)
{
    if (!Encoding::isSafeIdentifier(m_options.projectId))
        throw std::invalid_argument("the project id may hold only letters, digits, '-' and '_'");
    m_storage.expireDuePairingSessions(m_clock.nowSeconds());
    if (m_options.testMode) {
        m_identity.keepResetCodesForTests();
        m_testControls
            = std::make_unique<TestControls>(m_context, m_faults, m_identity, m_functions, m_pairing);
    }

    const int threads = m_options.threads;
    // Each keep-alive connection occupies a worker, so keep plenty of them.
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    m_server.set_payload_max_length(maximumBodyBytes);
    // Replies go out in several writes; without this, Nagle's algorithm and
    // the client's delayed acknowledgement hold each reply for ~40 ms.
    m_server.set_tcp_nodelay(true);
    m_server.set_keep_alive_max_count(1000);
    m_server.set_keep_alive_timeout(5);

    const auto handler
        = [this](const httplib::Request &request, httplib::Response &response) { handle(request, response); };
    // Bodies are read here, not by the library: it limits only bodies that
    // announce their length, and would take a chunked one of any size.
    const auto readingHandler
        = [this](const httplib::Request &request, httplib::Response &response,
              const httplib::ContentReader &reader) { handleWithBody(request, response, reader); };
    m_server.Get(".*", handler);
    m_server.Post(".*", readingHandler);
    m_server.Put(".*", readingHandler);
    m_server.Patch(".*", readingHandler);
    m_server.Delete(".*", readingHandler);
    m_server.Options(".*", handler);

    // Requests the library refuses itself (oversized, malformed, unknown
    // method) still get the service's error shape.
    m_server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request &request, httplib::Response &response) {
            fillEmptyError(request, response);
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server.set_exception_handler([this](const httplib::Request &request, httplib::Response &response,
                                       const std::exception_ptr &caught) {
        std::cerr << "kivo-backend: " << request.method << " " << request.path
                  << " failed: " << describeException(caught) << std::endl;
        response.status = 500;
        response.body.clear();
        fillEmptyError(request, response);
    });
    // Every reply carries the server's time: clients set their code clock from it.
    m_server.set_post_routing_handler([this](const httplib::Request &, httplib::Response &response) {
        response.set_header("Date", httpDate(m_clock.dateHeaderSeconds()));
        response.set_header("Cache-Control", "no-store");
    });
}

int BackendServer::bind()
{
    const int port = m_options.port == 0
        ? m_server.bind_to_any_port(m_options.host)
        : (m_server.bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (port < 0)
        throw std::runtime_error("cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
    return port;
}

void BackendServer::run()
{
    m_server.listen_after_bind();
}

void BackendServer::stop()
{
    m_faults.shutdown();
    m_server.stop();
}

void BackendServer::handleWithBody(
    const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader)
{
    if (request.is_multipart_form_data()) {
        // No service takes form uploads, and the plain reader below cannot read
        // one. The body is read away (up to the same limit) so that its sender
        // gets the reply rather than a reset connection.
        size_t droppedBytes = 0;
        const bool complete = reader([](const httplib::MultipartFormData &) { return true; },
            [&droppedBytes](const char *, size_t length) {
                droppedBytes += length;
                return droppedBytes <= maximumDroppedBodyBytes;
            });
        response.status = 415;
        response.body.clear();
        if (!complete)
            response.set_header("Connection", "close");
        fillEmptyError(request, response);
        return;
    }
    std::string body;
    bool tooLarge = false;
    size_t droppedBytes = 0;
    const bool complete = reader([&body, &tooLarge, &droppedBytes](const char *data, size_t length) {
        if (!tooLarge && body.size() + length > maximumBodyBytes) {
            tooLarge = true;
            droppedBytes = body.size();
            body = std::string();
        }
        if (!tooLarge) {
            body.append(data, length);
            return true;
        }
        droppedBytes += length;
        return droppedBytes <= maximumDroppedBodyBytes;
    });
    if (!complete || tooLarge) {
        // The library answers 413 itself for a length announced too large.
        response.status = tooLarge || response.status == 413 ? 413 : 400;
        response.body.clear();
        // Unless the whole body was read, the rest of it is still on its way: this
        // connection ends here.
        if (!complete)
            response.set_header("Connection", "close");
        fillEmptyError(request, response);
        return;
    }
    httplib::Request withBody = request;
    withBody.body = std::move(body);
    handle(withBody, response);
}

void BackendServer::handle(const httplib::Request &request, httplib::Response &response)
{
    try {
        route(request, response);
    } catch (const BadRequest &error) {
        response.body.clear();
        response.status = error.httpStatus();
        fillEmptyError(request, response);
    } catch (const std::exception &error) {
        std::cerr << "kivo-backend: " << request.method << " " << request.path << " failed: " << error.what()
                  << std::endl;
        response.body.clear();
        response.status = 500;
        fillEmptyError(request, response);
    }
}

void BackendServer::route(const httplib::Request &request, httplib::Response &response)
{
    const std::string &path = request.path;
    if (hasPrefix(path, "/test")) {
        if (m_testControls) {
            m_testControls->handle(request, response);
            return;
        }
        response.status = 404;
        fillEmptyError(request, response);
        return;
    }

    bool holdsReply = false;
    if (m_testControls) {
        if (!m_faults.delay(path))
            return;
        if (const auto fault = m_faults.take(request.method, path)) {
            if (fault->hang) {
                m_faults.hold();
                response.status = 503;
                fillEmptyError(request, response);
                return;
            }
            if (!fault->holdReply) {
                response.status = fault->status;
                response.set_content(fault->body, fault->contentType);
                return;
            }
            holdsReply = true;
        }
    }

    serve(request, response);
    // A reply lost on its way back, or one that arrives late: the work is done.
    if (holdsReply)
        m_faults.hold();
}

void BackendServer::serve(const httplib::Request &request, httplib::Response &response)
{
    const std::string &path = request.path;
    if (hasPrefix(path, "/identity"))
        m_identity.handle(request, response, std::string_view(path).substr(9));
    else if (hasPrefix(path, "/securetoken"))
        m_secureToken.handle(request, response, std::string_view(path).substr(12));
    else if (hasPrefix(path, "/firestore"))
        m_documents.handle(request, response, std::string_view(path).substr(10));
    else if (hasPrefix(path, "/functions"))
        m_functions.handle(request, response, std::string_view(path).substr(10));
    else {
        response.status = 404;
        fillEmptyError(request, response);
    }
}

void BackendServer::fillEmptyError(const httplib::Request &request, httplib::Response &response)
{
    if (!response.body.empty() || response.status < 400)
        return;
    const int status = response.status;
    const std::string statusName = HttpReplies::statusNameForHttpStatus(status);
    std::string message = status == 413 ? "The request body is too large."
        : status == 404                 ? "Not found."
        : status == 414                 ? "The request address is too long."
        : status == 415                 ? "The request body's type is not accepted here."
        : status >= 500                 ? "Internal error."
                                        : "Bad request.";
    const std::string &path = request.path;
    if (hasPrefix(path, "/identity")) {
        HttpReplies::sendIdentityError(response, status, statusName + " : " + message);
    } else if (hasPrefix(path, "/functions")) {
        HttpReplies::sendJson(
            response, status, { { "error", { { "status", statusName }, { "message", message } } } });
    } else {
        HttpReplies::sendStatusError(response, status, statusName, message);
    }
}
