#pragma once

#include <QString>

#include <exception>
#include <string>

// A request that got no HTTP reply: no connection, a time-out, a failed secure
// connection. A reply with any HTTP status is never one of these. Cancellation by
// the request's own task is CancellationError, not a NetworkError.
class NetworkError : public std::exception
{
public:
    enum class Code
    {
        unknown,
        badURL,
        unsupportedURL,
        insecureConnectionRefused, // plain HTTP to a host that is not this machine
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        dnsLookupFailed,
        networkConnectionLost,
        notConnectedToInternet,
        dataNotAllowed,
        internationalRoamingOff,
        callIsActive,
        cannotLoadFromNetwork,
        backgroundSessionWasDisconnected,
        httpTooManyRedirects,
        badServerResponse,
        cancelled, // aborted by something else than the request's own task
        secureConnectionFailed,
        serverCertificateUntrusted,
        serverCertificateHasBadDate,
        serverCertificateNotYetValid,
        serverCertificateHasUnknownRoot,
        clientCertificateRejected,
    };

    NetworkError(Code code, QString description, int qtErrorCode = 0);

    Code code() const { return m_code; }
    // The transport's own description (for logs only).
    QString description() const { return m_description; }
    // The transport's numeric failure code (for logs only).
    int numericCode() const { return m_qtErrorCode; }
    const char *what() const noexcept override { return m_what.c_str(); }

    static QString codeName(Code code);

private:
    Code m_code;
    QString m_description;
    int m_qtErrorCode;
    std::string m_what;
};
