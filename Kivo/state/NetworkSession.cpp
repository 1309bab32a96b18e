/*
 * Sends one HTTP request through Qt's network manager and suspends the calling coroutine until it
 * ends in a reply, a NetworkError or a CancellationError. send checks the address, starts the
 * reply, arms a limit on the whole exchange and connects handlers that share one InFlight record.
 * Whichever handler aborts the reply writes its reason there first, and the finished handler reads
 * that reason before it looks at Qt's error. An error status such as 404 is a normal result, so
 * callers must look at the status code themselves.
 */
#include "Kivo/state/NetworkSession.h"

#include "Kivo/async/Sleeper.h"
#include "Kivo/async/Suspension.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>

#include "Kivo/state/NetworkError.h"
#include "Kivo/state/NetworkReachability.h"

#include <cmath>

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Where the first header of that name stands, or -1. Names compare without
// case, as HTTP has them.
qsizetype indexOfHeader(const Headers &headers, const QByteArray &name)
{
    for (qsizetype index = 0; index < headers.size(); ++index)
        if (headers.at(index).first.compare(name, Qt::CaseInsensitive) == 0)
            return index;
    return -1;
}

QByteArray valueOfHeader(const Headers &headers, const QByteArray &name)
{
    // Missing and empty headers both read as an empty value here; hasHeader tells them apart for a
    // response.
    const qsizetype index = indexOfHeader(headers, name);
    return index < 0 ? QByteArray() : headers.at(index).second;
}

} // namespace

// Replaces the first match in place and keeps the spelling of the stored name: setting
// "content-type" over "Content-Type" changes the value only.
void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    const qsizetype index = indexOfHeader(headers, name);
    if (index < 0)
        headers.append({ name, value });
    else
        headers[index].second = value;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    return valueOfHeader(headers, name);
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    return valueOfHeader(headers, name);
}

bool HttpResponse::hasHeader(const QByteArray &name) const
{
    return indexOfHeader(headers, name) >= 0;
}

namespace {

// Why our own code aborted the reply. Qt reports an abort with the same error whoever caused it,
// so the cause has to be kept separately.
enum class EndReason
{
    none,
    timedOut,
    cancelled
};

// State of one request, shared by the time limit, the certificate, the finished and the cancel
// handlers. An overallTimer of 0 means that no timer is armed.
struct InFlight
{
    EndReason reason = EndReason::none;
    // Stays at this general code when the handshake fails without any certificate errors being
    // reported.
    NetworkError::Code certificateProblem = NetworkError::Code::secureConnectionFailed;
    quint64 overallTimer = 0;
};

// Translates Qt's error for a request that neither our time limit nor a cancellation ended. The
// record matters only for a failed handshake, and the desktop's network state is asked only for
// the unspecific socket error.
NetworkError::Code codeFor(
    QNetworkReply::NetworkError error, const InFlight &record, const NetworkReachability &reachability)
{
    using E = QNetworkReply;
    using C = NetworkError::Code;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyNotFoundError:
        return C::cannotConnectToHost;
    case E::RemoteHostClosedError:
    case E::ProxyConnectionClosedError:
        return C::networkConnectionLost;
    case E::HostNotFoundError:
        return C::cannotFindHost;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
    case E::OperationCanceledError: // Qt's own transfer time-out; our aborts are recorded
        return C::timedOut;
    case E::SslHandshakeFailedError:
        return record.certificateProblem;
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return C::notConnectedToInternet;
    case E::BackgroundRequestNotAllowedError:
        return C::dataNotAllowed;
    case E::TooManyRedirectsError:
        return C::httpTooManyRedirects;
    case E::InsecureRedirectError:
        return C::insecureConnectionRefused;
    // The protocol errors lie in the range isHTTPLevelError accepts, so they arrive here only when
    // the reply had no status.
    case E::ProtocolUnknownError:
        return C::unsupportedURL;
    case E::ProtocolFailure:
    case E::ProtocolInvalidOperationError:
        return C::badServerResponse;
    case E::UnknownNetworkError:
        // Where Qt files every socket failure it has no code for (no route,
        // network down, address not available); the socket error behind it is
        // not exposed, and its text is no contract.
        return reachability.state() == NetworkReachability::State::disconnected ? C::notConnectedToInternet
                                                                                : C::cannotConnectToHost;
    default:
        return C::unknown;
    }
}

// The first error with a case of its own wins, in the order Qt lists them; others are skipped. A
// host name mismatch followed by an expired certificate gives serverCertificateUntrusted.
NetworkError::Code certificateCode(const QList<QSslError> &errors)
{
    using C = NetworkError::Code;
    for (const auto &error : errors) {
        switch (error.error()) {
        case QSslError::CertificateExpired:
            return C::serverCertificateHasBadDate;
        case QSslError::CertificateNotYetValid:
            return C::serverCertificateNotYetValid;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
            return C::serverCertificateHasUnknownRoot;
        case QSslError::HostNameMismatch:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::CertificateRevoked:
            return C::serverCertificateUntrusted;
        default:
            break;
        }
    }
    return C::secureConnectionFailed;
}

// Errors Qt reports for a reply that did carry an HTTP status (4xx/5xx content
// and server errors): the reply is returned, not a transport failure.
bool isHTTPLevelError(QNetworkReply::NetworkError error)
{
    // Qt numbers its content, protocol and server errors from 201 to 499; these are not HTTP
    // statuses. A 404 arrives as error 203 and passes, while a connection closed by the host is
    // error 2 and does not.
    const int value = int(error);
    return error == QNetworkReply::NoError || (value >= 201 && value <= 499);
}

} // namespace

NetworkSession::NetworkSession(std::shared_ptr<Sleeper> sleeper, Configuration configuration)
    : m_sleeper(std::move(sleeper))
    , m_configuration(std::move(configuration))
    , m_manager(std::make_unique<QNetworkAccessManager>())
    , m_reachability(
          m_configuration.reachability ? m_configuration.reachability : NetworkReachability::system())
{
    m_manager->setCache(nullptr);
    // Without a cookie jar, cookies set by one reply are not sent with later requests.
    m_manager->setCookieJar(nullptr);
}

NetworkSession::~NetworkSession() = default;

QCoro::Task<HttpReply> NetworkSession::send(HttpRequest request)
{
    // Comes first, so that a task already cancelled starts no request.
    TaskContext::checkCancellation();
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw NetworkError(NetworkError::Code::badURL, QStringLiteral("The address is not valid."));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw NetworkError(NetworkError::Code::unsupportedURL, QStringLiteral("Unsupported address scheme."));

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The request's own time-out wins when it is positive, but it cannot exceed the limit for the
    // whole exchange.
    const double idle = std::min(request.timeout > 0 ? request.timeout : m_configuration.requestTimeout,
        m_configuration.resourceTimeout);
    // Limits the time without progress, not the total. Seconds become milliseconds rounded up, so
    // 0.25 gives 250 and 0.0001 gives 1. At least 1 is needed, because Qt takes 0 as no time-out.
    networkRequest.setTransferTimeout(std::max(1, int(std::ceil(idle * 1000))));

    QNetworkReply *reply = nullptr;
    // A GET with a body goes the other way, since this call would drop the body.
    if (request.method == "GET" && request.body.isEmpty())
        reply = m_manager->get(networkRequest);
    else
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);

    auto record = std::make_shared<InFlight>();
    auto suspension = Suspension<HttpReply>::create();
    // The time limit and the cancel reaction may run after the reply is deleted; the guarded
    // pointer is null by then.
    QPointer<QNetworkReply> guardedReply = reply;
    auto sleeper = m_sleeper;

    auto onOverallLimit = [record, guardedReply] {
        // The timer has just fired, so the finished handler, which abort() triggers, must not
        // disarm it.
        record->overallTimer = 0;
        if (guardedReply && !guardedReply->isFinished() && record->reason == EndReason::none) {
            // Must precede abort(), which can emit finished before it returns; the handler would
            // otherwise find no reason and go by Qt's error.
            record->reason = EndReason::timedOut;
            guardedReply->abort();
        }
    };
    // Caps the whole exchange, including a reply that keeps trickling in and so does not trip the
    // transfer time-out.
    record->overallTimer = sleeper->arm(sleeper->now() + m_configuration.resourceTimeout, onOverallLimit);

    // Only notes the cause. The errors are not ignored, so Qt goes on to fail the handshake and
    // codeFor picks up the noted code.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
        [record](const QList<QSslError> &errors) { record->certificateProblem = certificateCode(errors); });

    auto reachability = m_reachability;
    // Settles the suspension exactly once per run, by one of five exits. It holds shared pointers
    // instead of the session, and the raw reply pointer is valid because the reply is the one
    // emitting.
    auto onFinished = [record, suspension, reply, sleeper, reachability] {
        if (record->overallTimer)
            sleeper->disarm(std::exchange(record->overallTimer, 0));
        // Deletion is deferred because this runs inside the reply's own signal.
        reply->deleteLater();
        const auto error = reply->error();
        if (record->reason == EndReason::cancelled) {
            suspension->fail(std::make_exception_ptr(CancellationError()));
            return;
        }
        if (record->reason == EndReason::timedOut) {
            suspension->fail(std::make_exception_ptr(NetworkError(
                NetworkError::Code::timedOut, QStringLiteral("The request timed out."), int(error))));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Both conditions are needed. If the host closes the connection in the middle of a 200
        // body, there is a status but also a transport error, so the partial body is dropped and
        // networkConnectionLost is reported.
        if (status.isValid() && isHTTPLevelError(error)) {
            HttpReply result;
            result.response.isHTTP = true;
            result.response.statusCode = status.toInt();
            result.response.headers = reply->rawHeaderPairs();
            if (reply->isOpen())
                result.data = reply->readAll();
            suspension->resolve(std::move(result));
            return;
        }
        // Success without an HTTP status: the body is passed on and the response fields keep their
        // defaults.
        if (error == QNetworkReply::NoError) {
            HttpReply result;
            if (reply->isOpen())
                result.data = reply->readAll();
            suspension->resolve(std::move(result));
            return;
        }
        suspension->fail(std::make_exception_ptr(
            NetworkError(codeFor(error, *record, *reachability), reply->errorString(), int(error))));
    };
    // There is no suspension point between starting the reply and this connection, so the event
    // loop cannot deliver the finish before the handler is in place.
    QObject::connect(reply, &QNetworkReply::finished, reply, onFinished);

    // Does not settle the suspension itself: the abort makes the finished handler run, and that
    // disarms the timer and reports the cancellation. After the reply has finished it does
    // nothing.
    suspension->setCancelReaction([record, guardedReply] {
        if (guardedReply && !guardedReply->isFinished()) {
            record->reason = EndReason::cancelled;
            guardedReply->abort();
        }
    });
    co_return co_await *suspension;
}
