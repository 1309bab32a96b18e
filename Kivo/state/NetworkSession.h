#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>

class NetworkReachability;
class QNetworkAccessManager;
class Sleeper;

// One HTTP request as the state layer builds it.
struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Longest time without progress, in seconds; 0 means the session's default.
    double timeout = 0;

    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
};

// The reply's status line and headers.
struct HttpResponse
{
    bool isHTTP = false; // false for a reply that carries no HTTP status
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct HttpReply
{
    QByteArray data;
    HttpResponse response;
};

// The application's one HTTP session over one QNetworkAccessManager: no cache,
// a time-out without progress and an overall limit per request, and its own
// record of why a reply ended. Qt reports its own transfer time-out and an abort
// alike (OperationCanceledError); here a time-out is NetworkError::timedOut and
// only an abort by the waiting task's cancellation is CancellationError.
class NetworkSession
{
public:
    struct Configuration
    {
        double requestTimeout = 20; // default time without progress
        double resourceTimeout = 60; // overall limit of every request
        // Whether this computer has a network; none: the desktop's own monitor.
        std::shared_ptr<NetworkReachability> reachability;
    };

    NetworkSession(std::shared_ptr<Sleeper> sleeper, Configuration configuration);
    ~NetworkSession();
    NetworkSession(const NetworkSession &) = delete;
    NetworkSession &operator=(const NetworkSession &) = delete;

    const Configuration &configuration() const { return m_configuration; }

    // Sends the request; returns the reply whatever its HTTP status. Throws
    // NetworkError when no reply came, CancellationError when the running task was
    // cancelled.
    QCoro::Task<HttpReply> send(HttpRequest request);

private:
    std::shared_ptr<Sleeper> m_sleeper;
    Configuration m_configuration;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::shared_ptr<NetworkReachability> m_reachability;
};
