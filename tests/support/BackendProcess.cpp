/*
 * Runs the backend executable as a child process for tests and talks to it over HTTP on the
 * loopback interface. A launch passes a port and a data folder on the command line, then reads the
 * port back from the child's standard output, and the URLs and requests are built from that port,
 * so a successful start must come first. The wrappers for accounts, documents, functions and test
 * controls end in one blocking request method that returns status, headers, raw body and parsed
 * JSON. Process output, port and temporary folder are kept in the object, which lets a restart
 * reuse the same port and data path.
 */
#include "tests/support/BackendProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>

namespace {

// Applied twice in a launch: once to the process starting and once more to the wait for its port
// line, so a failing launch can take about twice this long.
constexpr int startTimeoutMilliseconds = 15000;
constexpr int stopTimeoutMilliseconds = 5000;

// Serialises any JSON value, not only an object or array, because function arguments may be a
// plain string, number, boolean or null.
QByteArray json(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A bare value: wrap and unwrap, QJsonDocument only writes containers.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: true is written as [true], 6 bytes, and mid(1, 4) leaves true.
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

// Header names are compared without case, as HTTP requires. If a header is repeated the first
// stored entry wins, and an absent one gives an empty array, the same as a header with an empty
// value.
QByteArray BackendProcess::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The extra arguments are both forwarded to the child and read here, so the project id and key
// used in requests match those the backend was given. Ignoring SIGPIPE applies to the whole test
// process, not just to this object.
BackendProcess::BackendProcess(QStringList extraArguments, Mode mode)
    : m_extraArguments(std::move(extraArguments))
    , m_mode(mode)
    , m_dataDirectory(std::make_unique<QTemporaryDir>())
    , m_projectId(QStringLiteral(KIVO_TEST_PROJECT_ID))
    , m_apiKey(QStringLiteral(KIVO_TEST_API_KEY))
{
    // A server that refuses a body and closes the connection while the request still
    // sends it fails that request; without this the write would end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The bound i + 1 < size means a flag in last place, with no value after it, is ignored. If a
    // flag is repeated the last one wins: --project-id a --project-id b leaves b.
    for (int i = 0; i + 1 < m_extraArguments.size(); ++i) {
        if (m_extraArguments[i] == QLatin1String("--project-id"))
            m_projectId = m_extraArguments[i + 1];
        if (m_extraArguments[i] == QLatin1String("--api-key"))
            m_apiKey = m_extraArguments[i + 1];
    }
}

// The process must be gone before the members are destroyed, because QTemporaryDir then removes
// the folder the backend was told to use. A backend that ignores the polite stop is killed.
BackendProcess::~BackendProcess()
{
    if (isRunning() && !stop())
        kill();
}

QString BackendProcess::executablePath()
{
    return QStringLiteral(KIVO_BACKEND_EXECUTABLE);
}

// Port 0 leaves the choice of a free port to the system, so several instances can run side by
// side; launch() learns the real number from the output.
bool BackendProcess::start()
{
    return launch(0);
}

// Shared by start() and restart(). On failure m_errorString holds the reason and m_port keeps its
// earlier value, which is what lets restart() try again with the same port.
bool BackendProcess::launch(int port)
{
    if (isRunning()) {
        m_errorString = QStringLiteral("already running");
        return false;
    }
    if (!m_dataDirectory->isValid()) {
        m_errorString = QStringLiteral("no temporary folder for the data");
        return false;
    }
    // Output is kept per launch. Without this a relaunch would match the listening line of the
    // previous run and report success before the new process is ready.
    m_output.clear();
    m_errors.clear();
    // Replaces the QProcess of an earlier run, which the check above has shown to be no longer
    // running.
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(executablePath());
    QStringList arguments { QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
        dataDirectory() };
    if (m_mode == Mode::test)
        arguments << QStringLiteral("--test-mode");
    m_process->setArguments(arguments + m_extraArguments);
    m_process->start();
    if (!m_process->waitForStarted(startTimeoutMilliseconds)) {
        m_errorString = QStringLiteral("kivo-backend did not start: ") + m_process->errorString();
        return false;
    }
    // The newline is part of the pattern because output arrives in pieces: after reading only
    // "...:54" of "...:54321" the match must wait, or port 54 would be taken.
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)\\n"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < startTimeoutMilliseconds) {
        // Returns as soon as output arrives and after 50 ms at the latest, so an early exit of the
        // child is noticed quickly instead of using up the full timeout.
        m_process->waitForReadyRead(50);
        m_output += m_process->readAllStandardOutput();
        m_errors += m_process->readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        // Checked after reading, so a child that has already ended still has its last output
        // examined and its error text placed in the message.
        if (m_process->state() == QProcess::NotRunning)
            break;
    }
    m_errorString = QStringLiteral("kivo-backend did not report its port: ") + QString::fromUtf8(m_errors);
    kill();
    return false;
}

// True only for a clean end: the child reacted to the terminate request in time, did not crash and
// returned 0. After a timeout it is still running, so callers that need it gone follow up with
// kill().
bool BackendProcess::stop()
{
    if (!isRunning())
        return false;
    m_process->terminate();
    const bool ended = m_process->waitForFinished(stopTimeoutMilliseconds);
    m_output += m_process->readAllStandardOutput();
    m_errors += m_process->readAllStandardError();
    return ended && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

// Waits after killing so that isRunning() is false and the process is reaped before the caller
// goes on. Does nothing if the child has already ended.
void BackendProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    m_process->waitForFinished(stopTimeoutMilliseconds);
}

// Brings the backend back on the port it had, with the same data folder and arguments, so URLs
// handed out earlier stay valid.
bool BackendProcess::restart()
{
    if (isRunning() && !stop())
        kill();
    // The old socket is closed; binding the same port may still take a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (launch(m_port))
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool BackendProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

// Returns everything written since the last launch, not just the new part. Being const, it still
// moves bytes from the pipe into the m_output cache.
QByteArray BackendProcess::standardOutput() const
{
    if (m_process) {
        // Without an event loop the pipe is only read when asked.
        if (isRunning())
            m_process->waitForReadyRead(0);
        m_output += m_process->readAllStandardOutput();
    }
    return m_output;
}

QByteArray BackendProcess::standardError() const
{
    if (m_process)
        m_errors += m_process->readAllStandardError();
    return m_errors;
}

qint64 BackendProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Holds the right port only after a successful launch; the other base URLs are built on it.
QString BackendProcess::rootUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString BackendProcess::identityBaseUrl() const
{
    return rootUrl() + QStringLiteral("/identity");
}

QString BackendProcess::secureTokenBaseUrl() const
{
    return rootUrl() + QStringLiteral("/securetoken");
}

QString BackendProcess::firestoreBaseUrl() const
{
    return rootUrl() + QStringLiteral("/firestore");
}

QString BackendProcess::functionsBaseUrl() const
{
    return rootUrl() + QStringLiteral("/functions/") + m_projectId;
}

// A subfolder of the temporary folder, whose path stays the same for the life of this object.
// Nothing here creates it; the path is only passed to the backend.
QString BackendProcess::dataDirectory() const
{
    return m_dataDirectory->path() + QStringLiteral("/data");
}

// Sets the variables in the test process itself, where child processes started later can inherit
// them. Call it after start(), since the URLs contain the port.
void BackendProcess::exportEnvironment() const
{
    qputenv("KIVO_IDENTITY_URL", identityBaseUrl().toUtf8());
    qputenv("KIVO_SECURE_TOKEN_URL", secureTokenBaseUrl().toUtf8());
    qputenv("KIVO_FIRESTORE_URL", firestoreBaseUrl().toUtf8());
    qputenv("KIVO_FUNCTIONS_URL", functionsBaseUrl().toUtf8());
    qputenv("KIVO_PROJECT_ID", m_projectId.toUtf8());
    qputenv("KIVO_API_KEY", m_apiKey.toUtf8());
}

// Blocks the calling thread until the reply or a timeout. Each call makes its own client, so no
// connection is carried over from one request to the next or across a restart.
BackendProcess::Reply BackendProcess::request(const QByteArray &method, const QString &path,
    const QByteArray &body, const Headers &headers, int timeoutMilliseconds) const
{
    httplib::Client client("127.0.0.1", m_port);
    // The same limit applies separately to connecting, reading and writing, so a whole request can
    // last longer than timeoutMilliseconds.
    const auto timeout = std::chrono::milliseconds(timeoutMilliseconds);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_tcp_nodelay(true);

    httplib::Request request;
    request.method = method.toStdString();
    request.path = path.toStdString();
    for (const auto &[name, value] : headers)
        request.headers.emplace(name.toStdString(), value.toStdString());
    // A caller selects chunked sending purely by passing this header; the value must be exactly
    // "chunked".
    if (request.get_header_value("Transfer-Encoding") == "chunked") {
        // Sent in pieces of 64 KiB without a Content-Length.
        auto content = std::make_shared<const std::string>(body.toStdString());
        // Called repeatedly with the offset reached so far. A body of 150000 bytes goes out as
        // 65536, 65536 and 18928 bytes, then done() ends the stream; an empty body ends at once.
        // The shared pointer keeps the bytes alive as long as any copy of the lambda.
        request.content_provider_ = [content](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset < content->size())
                sink.write(content->data() + offset, std::min(size_t(64) * 1024, content->size() - offset));
            else
                sink.done();
            return true;
        };
        request.is_chunked_content_provider_ = true;
    } else {
        request.body = body.toStdString();
    }
    // JSON is the default for a body, so a test that wants another type, or a wrong one, must pass
    // its own header.
    if (!body.isEmpty() && !request.has_header("Content-Type"))
        request.headers.emplace("Content-Type", "application/json");

    Reply reply;
    const auto result = client.send(request);
    // No HTTP reply at all, such as a refused connection or a timeout, yields a Reply with its
    // default values rather than an error.
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    for (const auto &[name, value] : result->headers)
        reply.headers.append({ QByteArray::fromStdString(name), QByteArray::fromStdString(value) });
    // The json member is filled only from an object. For an array, plain text or broken JSON it
    // stays empty and the raw body is still there to inspect.
    const auto document = QJsonDocument::fromJson(reply.body);
    if (document.isObject())
        reply.json = document.object();
    return reply;
}

// An empty token leaves the Authorization header out entirely, which is how a test makes an
// unauthenticated call.
BackendProcess::Reply BackendProcess::postJson(
    const QString &path, const QJsonObject &body, const QString &idToken) const
{
    Headers headers { { "Content-Type", "application/json" } };
    if (!idToken.isEmpty())
        headers.append({ "Authorization", "Bearer " + idToken.toUtf8() });
    return request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

QString BackendProcess::documentUrlPath(const QString &documentPath) const
{
    // Both values go into one arg() call, so a "%1" inside the project id or document path is left
    // alone instead of being substituted in a second pass.
    return QStringLiteral("/firestore/v1/projects/%1/databases/(default)/documents/%2")
        .arg(m_projectId, documentPath);
}

// Unlike postJson(), the document methods send the Authorization header even if the token is
// empty.
BackendProcess::Reply BackendProcess::getDocument(const QString &documentPath, const QString &idToken) const
{
    return request(
        "GET", documentUrlPath(documentPath), {}, { { "Authorization", "Bearer " + idToken.toUtf8() } });
}

BackendProcess::Reply BackendProcess::patchDocument(const QString &documentPath, const QJsonObject &fields,
    const QStringList &mask, const QString &idToken) const
{
    QUrlQuery query;
    // Each field becomes its own parameter of the same name: a mask of a and b gives
    // updateMask.fieldPaths=a&updateMask.fieldPaths=b. An empty mask adds no query, which in the
    // Firestore protocol means replacing the whole document.
    for (const QString &field : mask)
        query.addQueryItem(QStringLiteral("updateMask.fieldPaths"), field);
    QString path = documentUrlPath(documentPath);
    if (!mask.isEmpty())
        path += QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    return request("PATCH", path,
        QJsonDocument(QJsonObject { { QStringLiteral("fields"), fields } }).toJson(QJsonDocument::Compact),
        { { "Authorization", "Bearer " + idToken.toUtf8() }, { "Content-Type", "application/json" } });
}

BackendProcess::Reply BackendProcess::deleteDocument(
    const QString &documentPath, const QString &idToken) const
{
    return request(
        "DELETE", documentUrlPath(documentPath), {}, { { "Authorization", "Bearer " + idToken.toUtf8() } });
}

BackendProcess::Reply BackendProcess::identity(const QString &method, const QJsonObject &body) const
{
    return postJson(QStringLiteral("/identity/v1/%1?key=%2").arg(method, m_apiKey), body);
}

// Any status but 200 gives a default Account, so callers recognise failure by its empty tokens.
// The password comes from the argument, not the reply, so that a test can sign in again with the
// same Account.
static BackendProcess::Account accountFrom(const BackendProcess::Reply &reply, const QString &password)
{
    BackendProcess::Account account;
    if (reply.status != 200)
        return account;
    account.localId = reply.json.value(QStringLiteral("localId")).toString();
    account.email = reply.json.value(QStringLiteral("email")).toString();
    account.idToken = reply.json.value(QStringLiteral("idToken")).toString();
    account.refreshToken = reply.json.value(QStringLiteral("refreshToken")).toString();
    account.password = password;
    return account;
}

BackendProcess::Account BackendProcess::signUp(const QString &email, const QString &password) const
{
    return accountFrom(identity(QStringLiteral("accounts:signUp"),
                           { { "email", email }, { "password", password }, { "returnSecureToken", true } }),
        password);
}

BackendProcess::Account BackendProcess::signIn(const QString &email, const QString &password) const
{
    return accountFrom(identity(QStringLiteral("accounts:signInWithPassword"),
                           { { "email", email }, { "password", password }, { "returnSecureToken", true } }),
        password);
}

// The token endpoint takes a form, not JSON, so the content type is set explicitly to keep
// request() from adding its JSON default. The result is the raw Reply, not an Account.
BackendProcess::Reply BackendProcess::refresh(const QString &refreshToken) const
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    return request("POST", QStringLiteral("/securetoken/v1/token?key=") + m_apiKey,
        form.toString(QUrl::FullyEncoded).toUtf8(),
        { { "Content-Type", "application/x-www-form-urlencoded" } });
}

// Wraps the argument in the callable-function envelope: the string x is sent as {"data":"x"}. The
// text is joined by hand because data can be any JSON value, which json() writes out.
BackendProcess::Reply BackendProcess::callFunction(
    const QString &name, const QJsonValue &data, const QString &idToken) const
{
    Headers headers { { "Content-Type", "application/json" } };
    if (!idToken.isEmpty())
        headers.append({ "Authorization", "Bearer " + idToken.toUtf8() });
    return request("POST", QStringLiteral("/functions/%1/%2").arg(m_projectId, name),
        "{\"data\":" + json(data) + "}", headers);
}

// Reduces a test-control call to success or failure; a caller that needs the reply's content uses
// request() directly.
bool BackendProcess::control(const QString &path, const QJsonObject &body) const
{
    return postJson(path, body).status == 200;
}

// Shares its endpoint with setDateSkew(); each sends only its own key.
bool BackendProcess::setClockOffset(double seconds) const
{
    return control(QStringLiteral("/test/clock"), { { "offsetSeconds", seconds } });
}

bool BackendProcess::setDateSkew(double seconds) const
{
    return control(QStringLiteral("/test/clock"), { { "dateSkewSeconds", seconds } });
}

bool BackendProcess::setReplyDelay(int milliseconds, const QString &pathPrefix) const
{
    return control(
        QStringLiteral("/test/delay"), { { "milliseconds", milliseconds }, { "pathPrefix", pathPrefix } });
}

// The body travels as a JSON string, so it has to be valid UTF-8; other bytes would be replaced on
// the way and could not be used for a binary reply.
bool BackendProcess::failNext(const QString &pathPrefix, int status, const QByteArray &body, int count,
    const QString &method, const QString &contentType) const
{
    return control(QStringLiteral("/test/faults"),
        { { "pathPrefix", pathPrefix }, { "status", status }, { "body", QString::fromUtf8(body) },
            { "count", count }, { "method", method }, { "contentType", contentType } });
}

// Uses the failNext() endpoint with a hang flag in place of a status. Since request() blocks, a
// held call has to be made from another thread or client if the test wants to release it before
// the timeout.
bool BackendProcess::holdNext(const QString &pathPrefix, int count, const QString &method) const
{
    return control(QStringLiteral("/test/faults"),
        { { "pathPrefix", pathPrefix }, { "hang", true }, { "count", count }, { "method", method } });
}

// Differs from holdNext() only in the flag it sends, holdReply instead of hang.
bool BackendProcess::holdReplyAfterHandling(const QString &pathPrefix, int count, const QString &method) const
{
    return control(QStringLiteral("/test/faults"),
        { { "pathPrefix", pathPrefix }, { "holdReply", true }, { "count", count }, { "method", method } });
}

bool BackendProcess::holdBeforeNextWrite(int count) const
{
    return control(QStringLiteral("/test/hold-before-write"), { { "count", count } });
}

// Gives -1 if the reply is missing or has no whole number, so a test polling this can tell a
// failed query from 0 held requests.
int BackendProcess::heldRequestCount() const
{
    return request("GET", QStringLiteral("/test/status"))
        .json.value(QStringLiteral("heldRequests"))
        .toInt(-1);
}

bool BackendProcess::releaseHeld() const
{
    return control(QStringLiteral("/test/faults/release"), {});
}

// The same path as the calls that set faults, but with DELETE, so it goes through request()
// instead of control().
bool BackendProcess::clearFaults() const
{
    return request("DELETE", QStringLiteral("/test/faults")).status == 200;
}

bool BackendProcess::disableUser(const QString &localId, bool disabled) const
{
    return control(
        QStringLiteral("/test/users/disable"), { { "localId", localId }, { "disabled", disabled } });
}

bool BackendProcess::revokeUser(const QString &localId) const
{
    return control(QStringLiteral("/test/users/revoke"), { { "localId", localId } });
}

bool BackendProcess::deleteUser(const QString &localId) const
{
    return control(QStringLiteral("/test/users/delete"), { { "localId", localId } });
}

bool BackendProcess::setIdTokenLifetime(int seconds) const
{
    return control(QStringLiteral("/test/id-token-lifetime"), { { "seconds", seconds } });
}

bool BackendProcess::setPairingLifetime(int seconds) const
{
    return control(QStringLiteral("/test/pairing-lifetime"), { { "seconds", seconds } });
}

// Encodes the address as a query value. An empty string means that no code came back, whatever the
// cause.
QString BackendProcess::passwordResetCode(const QString &email) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), email);
    return request("GET", QStringLiteral("/test/password-reset-code?") + query.toString(QUrl::FullyEncoded))
        .json.value(QStringLiteral("oobCode"))
        .toString();
}

// An empty object stands for failure as well as for an empty reply, because the status is dropped.
QJsonObject BackendProcess::accountData(const QString &localId) const
{
    return request("GET", QStringLiteral("/test/account-data?localId=") + localId).json;
}

bool BackendProcess::putDocuments(const QString &localId, const QJsonArray &documents) const
{
    return control(QStringLiteral("/test/documents"), { { "localId", localId }, { "documents", documents } });
}

BackendProcess::Reply BackendProcess::getPairingSession(
    const QString &idToken, const QString &sessionId) const
{
    return callFunction(
        QStringLiteral("getPairingSession"), QJsonObject { { "sessionId", sessionId } }, idToken);
}

// Plays the phone's side of joining. An empty key or proof is left out of the data, so a test can
// send a request that lacks the field rather than one with an empty string.
BackendProcess::Reply BackendProcess::phoneJoinPairing(const QString &idToken, const QString &sessionId,
    const QString &verificationCode, const QString &deviceName, const QString &publicKey,
    const QString &keyProof) const
{
    QJsonObject data { { "sessionId", sessionId }, { "verificationCode", verificationCode },
        { "mobileDeviceName", deviceName } };
    if (!publicKey.isEmpty())
        data.insert(QStringLiteral("mobilePublicKey"), publicKey);
    if (!keyProof.isEmpty())
        data.insert(QStringLiteral("mobileKeyProof"), keyProof);
    return callFunction(QStringLiteral("joinPairingSession"), data, idToken);
}

// Envelope and proof are sent even if empty; only the device name is optional and is left out when
// empty.
BackendProcess::Reply BackendProcess::phoneApprovePairing(const QString &idToken, const QString &sessionId,
    const QString &verificationCode, const QString &envelope, const QString &envelopeProof,
    const QString &deviceName) const
{
    QJsonObject data { { "sessionId", sessionId }, { "verificationCode", verificationCode },
        { "encryptedVaultKeyEnvelope", envelope }, { "envelopeProof", envelopeProof } };
    if (!deviceName.isEmpty())
        data.insert(QStringLiteral("mobileDeviceName"), deviceName);
    return callFunction(QStringLiteral("approvePairingSession"), data, idToken);
}

BackendProcess::Reply BackendProcess::phoneConsumePairing(
    const QString &idToken, const QString &sessionId) const
{
    return callFunction(
        QStringLiteral("consumePairingSession"), QJsonObject { { "sessionId", sessionId } }, idToken);
}

BackendProcess::Reply BackendProcess::phoneCancelPairing(
    const QString &idToken, const QString &sessionId) const
{
    return callFunction(
        QStringLiteral("cancelPairingSession"), QJsonObject { { "sessionId", sessionId } }, idToken);
}

QString uniqueEmail(const QString &prefix)
{
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)
        + QStringLiteral("@example.com");
}
