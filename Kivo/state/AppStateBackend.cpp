// The backend client of AppState: the REST request layer, the callable
// functions client and the ID token.
#include "Kivo/state/AppState.h"

#include "Kivo/state/AppStateError.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/NetworkError.h"

#include "core/AuthTokenFailure.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cmath>

namespace {

constexpr double requestTimeout = 60;
// Seconds a cached token must still have left to be used, so that it does not run out while a
// request is on its way.
constexpr double idTokenFreshnessMargin = 120;
constexpr double defaultIDTokenLifetime = 3600;
constexpr int providerPageSize = 300;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Encodes the characters that separate parts of a query or form, so a value stays one value:
// "a&b+c" becomes "a%26b%2Bc".
QByteArray queryComponent(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

// "Tue, 14 Jan 2025 09:05:07 GMT"
std::optional<KivoDate> parseHTTPDate(const QByteArray &header)
{
    // Anchored at both ends, so other date forms give no date instead of a wrong one. The groups
    // are 1 weekday, 2 day, 3 month, 4 year and 5 to 7 the time; the weekday is not compared with
    // the date.
    static const QRegularExpression pattern(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{1,2}) "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC)$"));
    const auto match = pattern.match(QString::fromLatin1(header).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec" };
    // The list counts from zero and QDate from one: "Jan" is found at 0 and becomes month 1.
    const QDate day(
        match.captured(4).toInt(), int(months.indexOf(match.captured(3))) + 1, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    // The pattern checks only the digits, so "31 Feb" or "25:00:00" gets this far and is turned
    // away here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return double(QDateTime(day, time, Qt::UTC).toSecsSinceEpoch());
}

// A lifetime in seconds written as a plain decimal number; none for anything else.
std::optional<double> decimalSeconds(const std::optional<QString> &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!text || !pattern.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    // Digits alone do not guarantee a usable number: "1e999" matches the pattern but is too large
    // for a double.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString firstBytesAsText(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result becomes a QString, so hasError has to be asked after
    // this line.
    const QString text = decoder.decode(data.left(300));
    return decoder.hasError() ? QString() : text;
}

} // namespace

// ---- Sending ----------------------------------------------------------------

QCoro::Task<HttpReply> AppState::perform(HttpRequest request)
{
    // Credentials and tokens never travel in the clear, except to this machine.
    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        && !isLoopbackHost(request.url.host()))
        throw NetworkError(NetworkError::Code::insecureConnectionRefused,
            QStringLiteral("Refused a plain HTTP connection to another machine."));
    const KivoDate sentAt = m_wallClock();
    HttpReply reply = co_await m_session->send(std::move(request));
    const KivoDate receivedAt = m_wallClock();
    // Taken before the caller looks at the status, so an error reply that carries a date also sets
    // the clock.
    recordServerClockSample(reply.response, sentAt, receivedAt);
    co_return reply;
}

// Estimates the server's time from the Date header and passes it to KivoClock with the local
// moment it most likely belongs to. A reply without a readable date changes nothing.
void AppState::recordServerClockSample(const HttpResponse &response, KivoDate sentAt, KivoDate receivedAt)
{
    const double roundTrip = receivedAt - sentAt;
    // A slow reply makes the midpoint too vague, and a negative time means the local clock was set
    // back during the request. The negated form also turns away a result that is not a number.
    if (!(roundTrip >= 0 && roundTrip <= 2.0))
        return;
    if (!response.isHTTP || !response.hasHeader("Date"))
        return;
    const auto serverDate = parseHTTPDate(response.header("Date"));
    if (!serverDate)
        return;
    // The server is taken to have answered halfway: sent at 100.0 and received at 101.0 pairs its
    // date with 100.5.
    KivoClock::update(*serverDate, sentAt + roundTrip / 2);
}

// Returns for a 2xx status without looking at the body, which the callers decode themselves, and
// throws for everything else. The order of the checks decides which error wins when several fit.
void AppState::validateRESTResponse(const QByteArray &data, const HttpResponse &response, RESTService service)
{
    if (!response.isHTTP)
        throw AppStateError(AppStateError::Code::invalidResponse);
    const int status = response.statusCode;
    if (status >= 200 && status <= 299)
        return;

    // An error body that can't be decoded is no failure of its own; the status code alone then
    // picks the error.
    std::optional<FirebaseRemoteError> body;
    try {
        body = FirebaseRemoteError::decode(data);
    } catch (const DecodingError &) { }
    const std::optional<QString> message = body ? std::optional(body->error.message) : std::nullopt;
    const std::optional<QString> statusName = body ? body->error.status : std::nullopt;

    // Comes first because a removed account or an ended session needs its own handling, whatever
    // the status code. A message that authTokenFailure does not recognise goes on to the general
    // checks.
    if (service == RESTService::secureToken && body) {
        if (const auto failure = authTokenFailure(body->error.message)) {
            throw AppStateError(*failure == AuthTokenFailure::accountGone
                    ? AppStateError::Code::accountGone
                    : AppStateError::Code::sessionExpired);
        }
    }
    // Either sign is enough. The cached token is dropped so that the next validIDToken call
    // fetches a new one.
    const bool refused = status == 401 || statusName == QStringLiteral("UNAUTHENTICATED");
    if (refused)
        m_cachedIDToken.reset();
    // Callers tell a refused token apart from the other failures of the same case.
    const auto fail
        = [refused](const AppStateError &error) { throw refused ? error.asAuthenticationRefusal() : error; };
    // These two services explain a refusal in the message, so it is used for every status below
    // 500. A 429 with a readable body therefore ends here, and one without goes on to the server
    // check below.
    if ((service == RESTService::identity || service == RESTService::secureToken) && body && status < 500)
        fail(AppStateError::identity(body->error.message));
    if (status >= 500 || status == 429) {
        // The server's own message goes to the log only; the error carries just the status.
        logError(QStringLiteral("Server error %1").arg(status), message.value_or(QString()));
        fail(AppStateError::serverUnavailable(status));
    }
    const QString text = ErrorMessages::firestoreErrorMessage(status, statusName, message);
    if (statusName == QStringLiteral("PERMISSION_DENIED") || status == 403)
        fail(AppStateError::permissionDenied(text));
    fail(AppStateError::remoteError(text));
}

// ---- Identity service ---------------------------------------------------------

QCoro::Task<QByteArray> AppState::identityRequest(QString method, QJsonObject body)
{
    HttpRequest request;
    // The method name goes into the path as given; only the key is encoded.
    request.url = QUrl(m_endpoints.identityBaseURL + QStringLiteral("/v1/") + method + QStringLiteral("?key=")
        + QString::fromLatin1(queryComponent(m_endpoints.apiKey)));
    request.method = "POST";
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpReply reply = co_await perform(std::move(request));
    validateRESTResponse(reply.data, reply.response, RESTService::identity);
    co_return reply.data;
}

// ---- Document database --------------------------------------------------------

QUrl AppState::firestoreDocumentURL(const QString &path) const
{
    // Ids come from other devices: a "?", "#" or "%" in one must not change
    // which document a request reaches, so every segment is encoded.
    QStringList segments = path.split(QLatin1Char('/'));
    // Split first and encoded afterwards, so the slashes between segments survive: "users/a#b"
    // becomes "users/a%23b". A slash inside an id would still count as a separator, so ids passed
    // in must not contain one.
    for (QString &segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return QUrl(m_endpoints.firestoreBaseURL + QStringLiteral("/v1/projects/") + m_endpoints.projectID
        + QStringLiteral("/databases/(default)/documents/") + segments.join(QLatin1Char('/')));
}

HttpRequest AppState::firestoreRequest(const QUrl &url, const QString &idToken) const
{
    HttpRequest request;
    request.url = url;
    request.timeout = requestTimeout;
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    return request;
}

// Collects the encrypted entries of all pages before returning. A failure on any page throws and
// discards what was gathered, so the caller never takes part of the list for the whole.
QCoro::Task<QList<CachedEntry>> AppState::listProviderDocuments(RefreshedAuthSession session)
{
    const QUrl collection = firestoreDocumentURL(
        QStringLiteral("users/") + session.stored.userID + QStringLiteral("/providers"));
    QList<CachedEntry> entries;
    std::optional<QString> pageToken;
    // Every token sent in this listing; the first page stands for the empty one.
    QSet<QString> sentTokens { QString() };
    for (;;) {
        // Starts from the plain collection address each time, so the query of the previous page is
        // not carried along.
        QUrl pageURL = collection;
        QString query = QStringLiteral("pageSize=%1").arg(providerPageSize);
        if (pageToken)
            query += QStringLiteral("&pageToken=") + QString::fromLatin1(queryComponent(*pageToken));
        pageURL.setQuery(query);
        const HttpReply reply = co_await perform(firestoreRequest(pageURL, session.idToken));
        validateRESTResponse(reply.data, reply.response, RESTService::firestore);
        const FirestoreDocumentList page = FirestoreDocumentList::decode(reply.data);
        for (const auto &document : page.documents.value_or(QList<FirestoreDocument>())) {
            const auto ciphertext = document.fields.constFind(QStringLiteral("ciphertext"));
            // A document without a ciphertext string is left out; it does not make the whole
            // listing fail.
            if (ciphertext == document.fields.constEnd() || !ciphertext->stringValue)
                continue;
            entries.append({ firestoreDocumentID(document.name), *ciphertext->stringValue });
        }
        if (!page.nextPageToken)
            co_return entries;
        // A token sent before would only lead round the same pages again.
        if (sentTokens.contains(*page.nextPageToken))
            throw AppStateError(AppStateError::Code::invalidResponse);
        // If the pages name A, then B, then A again, the third reply is refused by the check above
        // instead of looping for ever.
        sentTokens.insert(*page.nextPageToken);
        pageToken = page.nextPageToken;
    }
}

// Writes the fields named in the mask and leaves the document's other fields alone. Firestore
// deletes a field that is in the mask but missing from the given fields, so the two must be kept
// in step.
QCoro::Task<void> AppState::patchDocument(
    QString path, QString idToken, QMap<QString, FirestoreWriteValue> fields, QStringList updateMask)
{
    QUrl url = firestoreDocumentURL(path);
    QStringList query;
    // The parameter is repeated once per field: two fields give two updateMask.fieldPaths entries
    // joined by "&".
    for (const QString &field : updateMask)
        query << QStringLiteral("updateMask.fieldPaths=") + QString::fromLatin1(queryComponent(field));
    url.setQuery(query.join(QLatin1Char('&')));
    HttpRequest request = firestoreRequest(url, idToken);
    request.method = "PATCH";
    request.setHeader("Content-Type", "application/json");
    request.body = encodeFirestoreFields(fields);
    const HttpReply reply = co_await perform(std::move(request));
    validateRESTResponse(reply.data, reply.response, RESTService::firestore);
}

QCoro::Task<void> AppState::deleteDocument(QString path, QString idToken)
{
    HttpRequest request = firestoreRequest(firestoreDocumentURL(path), idToken);
    request.method = "DELETE";
    const HttpReply reply = co_await perform(std::move(request));
    validateRESTResponse(reply.data, reply.response, RESTService::firestore);
}

// ---- Callable functions ---------------------------------------------------------

QCoro::Task<QJsonObject> AppState::callFunction(QString name, QJsonObject payload, QString idToken)
{
    QString base = m_endpoints.functionsBaseURL;
    // The base address may be configured with or without a closing slash; the name must follow
    // exactly one.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    HttpRequest request;
    request.url = QUrl(base + name);
    request.method = "POST";
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + idToken.toUtf8());
    // The callable protocol expects the arguments under "data", also when the payload is empty.
    request.body
        = QJsonDocument(QJsonObject { { QStringLiteral("data"), payload } }).toJson(QJsonDocument::Compact);

    const HttpReply reply = co_await perform(std::move(request));
    co_return readCallableReply(name, reply);
}

// Judges the body before the status: an error object counts as a failure even under a 2xx status,
// and the HTTP code decides only when there is none.
QJsonObject AppState::readCallableReply(const QString &name, const HttpReply &reply)
{
    if (!reply.response.isHTTP)
        throw AppStateError(AppStateError::Code::invalidResponse);
    const int status = reply.response.statusCode;

    std::optional<QJsonObject> replyObject;
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(reply.data, &parseError);
    // A reply that is not a JSON object, such as an HTML page from a proxy, leaves this empty and
    // is judged by its status below.
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        replyObject = document.object();

    if (replyObject && replyObject->value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = replyObject->value(QStringLiteral("error")).toObject();
        const QJsonValue messageValue = error.value(QStringLiteral("message"));
        // A message of another type counts as empty, which leads to the generic sentence further
        // down.
        const QString message = messageValue.isString() ? messageValue.toString() : QString();
        const QJsonValue statusValue = error.value(QStringLiteral("status"));
        const std::optional<QString> statusName
            = statusValue.isString() ? std::optional(statusValue.toString()) : std::nullopt;
        const QString generic = ErrorMessages::genericFailureSentence();

        if (!statusName) {
            if (!message.isEmpty())
                ErrorMessages::callableErrorMessage(std::nullopt, message);
            throw AppStateError::remoteError(generic);
        }
        if (*statusName == QLatin1String("UNAUTHENTICATED")) {
            // Dropping the token makes the next attempt fetch a new one, which is why the sentence
            // asks the user to try again. Unlike in validateRESTResponse, the error is not marked
            // as an authentication refusal.
            m_cachedIDToken.reset();
            throw AppStateError::remoteError(
                QStringLiteral("Kivo needed to refresh your sign-in. Try again."));
        }
        if (*statusName == QLatin1String("PERMISSION_DENIED"))
            throw AppStateError::permissionDenied(message.isEmpty() ? generic : message);
        if (*statusName == QLatin1String("ALREADY_EXISTS"))
            throw AppStateError(AppStateError::Code::recoveryAlreadyConfigured);
        // These names describe trouble on the server, so the message goes to the log and not to
        // the user.
        if (*statusName == QLatin1String("INTERNAL") || *statusName == QLatin1String("UNAVAILABLE")
            || *statusName == QLatin1String("DEADLINE_EXCEEDED")) {
            logError(QStringLiteral("Cloud Function %1 failed (%2)").arg(name, *statusName), message);
            throw AppStateError::serverUnavailable(status);
        }
        const auto sentence = ErrorMessages::callableErrorMessage(statusName, message);
        // The specific sentence needs both a message from the function and wording for it; if
        // either is missing, the generic one is shown.
        throw AppStateError::remoteError(sentence && !message.isEmpty() ? *sentence : generic);
    }

    if (status >= 200 && status <= 299) {
        // A function may succeed without returning anything, so no usable object gives an empty
        // one, not an error. The same holds for a result that is not an object: {"result": 5}
        // comes back empty.
        if (!replyObject)
            return QJsonObject();
        if (replyObject->value(QStringLiteral("result")).isObject())
            return replyObject->value(QStringLiteral("result")).toObject();
        if (replyObject->value(QStringLiteral("response")).isObject())
            return replyObject->value(QStringLiteral("response")).toObject();
        return QJsonObject();
    }

    // Reached only by a failure without an error object. The start of the body is logged because
    // it may be the only hint of what answered.
    logError(
        QStringLiteral("Cloud Function %1 returned %2").arg(name).arg(status), firstBytesAsText(reply.data));
    if (status >= 500 || status == 429)
        throw AppStateError::serverUnavailable(status);
    throw AppStateError::remoteError(ErrorMessages::genericFailureSentence());
}

// ---- ID token --------------------------------------------------------------------

QCoro::Task<RefreshedAuthSession> AppState::validIDToken(AuthSession session)
{
    // The cached token must belong to this user and have more than the margin left: with expiry at
    // 1000 it is reused at 800, with 200 seconds left, but not at 900, with 100 left.
    if (m_cachedIDToken && m_cachedIDToken->userID == session.userID
        && m_cachedIDToken->expiresAt - m_wallClock() > idTokenFreshnessMargin)
        co_return RefreshedAuthSession { m_cachedIDToken->token, session };

    HttpRequest request;
    request.url = QUrl(m_endpoints.secureTokenBaseURL + QStringLiteral("/v1/token?key=")
        + QString::fromLatin1(queryComponent(m_endpoints.apiKey)));
    request.method = "POST";
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    // A form body follows the same rules as a query, so an unencoded "+" or "&" in the token would
    // change what the server reads.
    request.body = "grant_type=refresh_token&refresh_token=" + queryComponent(session.refreshToken);

    const HttpReply reply = co_await perform(std::move(request));
    validateRESTResponse(reply.data, reply.response, RESTService::secureToken);
    const SecureTokenResponse token = SecureTokenResponse::decode(reply.data);

    // The email is carried over from the old session, while the user ID and the refresh token come
    // from the reply.
    const AuthSession refreshed { token.userID, session.email, token.refreshToken };
    // Saved only if something changed and the same user is still signed in; a sign-out during the
    // request must not be undone by writing the session back.
    if (refreshed != session && m_currentSession && m_currentSession->userID == token.userID) {
        m_localSessionStore.save(refreshed); // a failure leaves the caches as they were
        m_currentSession = refreshed;
    }
    const double lifetime = decimalSeconds(token.expiresIn).value_or(defaultIDTokenLifetime);
    // The user ID is stored with the token, so a token fetched for one user is not handed to
    // another. A lifetime of "3600" received at 10000 expires at 13600 and is reused until just
    // before 13480.
    m_cachedIDToken = CachedIDToken { token.userID, token.accessToken, m_wallClock() + lifetime };
    co_return RefreshedAuthSession { token.accessToken, refreshed };
}

// Follows the same rule as validIDToken: "1800" gives 1800, while a missing or unreadable value
// gives the default of 3600.
double AppState::idTokenLifetime(const std::optional<QString> &expiresIn)
{
    return decimalSeconds(expiresIn).value_or(defaultIDTokenLifetime);
}
