/*
 * Carries a transport failure as a code, a description and Qt's error number, and prepares the log
 * text when it is constructed. The code's name in that text comes from codeName, which can also be
 * called without an error object.
 */
#include "Kivo/state/NetworkError.h"

#include <QMetaEnum>

// The log text reads the member m_description, as the parameter has already been moved from. That
// works because m_description is declared before m_what; members are initialised in declaration
// order, so keep it. A timedOut error with "The request timed out." gives "NetworkError.timedOut:
// The request timed out."; the Qt number is not part of it.
NetworkError::NetworkError(Code code, QString description, int qtErrorCode)
    : m_code(code)
    , m_description(std::move(description))
    , m_qtErrorCode(qtErrorCode)
    , m_what(("NetworkError." + codeName(code) + ": " + m_description).toStdString())
{ }

QString NetworkError::codeName(Code code)
{
    // Each enumerator has its case and there is no default, so a compiler that warns about
    // switches can point out a new code without a name.
    switch (code) {
    case Code::unknown:
        return QStringLiteral("unknown");
    case Code::badURL:
        return QStringLiteral("badURL");
    case Code::unsupportedURL:
        return QStringLiteral("unsupportedURL");
    case Code::insecureConnectionRefused:
        return QStringLiteral("insecureConnectionRefused");
    case Code::timedOut:
        return QStringLiteral("timedOut");
    case Code::cannotFindHost:
        return QStringLiteral("cannotFindHost");
    case Code::cannotConnectToHost:
        return QStringLiteral("cannotConnectToHost");
    case Code::dnsLookupFailed:
        return QStringLiteral("dnsLookupFailed");
    case Code::networkConnectionLost:
        return QStringLiteral("networkConnectionLost");
    case Code::notConnectedToInternet:
        return QStringLiteral("notConnectedToInternet");
    case Code::dataNotAllowed:
        return QStringLiteral("dataNotAllowed");
    case Code::internationalRoamingOff:
        return QStringLiteral("internationalRoamingOff");
    case Code::callIsActive:
        return QStringLiteral("callIsActive");
    case Code::cannotLoadFromNetwork:
        return QStringLiteral("cannotLoadFromNetwork");
    case Code::backgroundSessionWasDisconnected:
        return QStringLiteral("backgroundSessionWasDisconnected");
    case Code::httpTooManyRedirects:
        return QStringLiteral("httpTooManyRedirects");
    case Code::badServerResponse:
        return QStringLiteral("badServerResponse");
    case Code::cancelled:
        return QStringLiteral("cancelled");
    case Code::secureConnectionFailed:
        return QStringLiteral("secureConnectionFailed");
    case Code::serverCertificateUntrusted:
        return QStringLiteral("serverCertificateUntrusted");
    case Code::serverCertificateHasBadDate:
        return QStringLiteral("serverCertificateHasBadDate");
    case Code::serverCertificateNotYetValid:
        return QStringLiteral("serverCertificateNotYetValid");
    case Code::serverCertificateHasUnknownRoot:
        return QStringLiteral("serverCertificateHasUnknownRoot");
    case Code::clientCertificateRejected:
        return QStringLiteral("clientCertificateRejected");
    }
    // Only a value outside the enumerators gets here, and it shares its name with Code::unknown.
    return QStringLiteral("unknown");
}
