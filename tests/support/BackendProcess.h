#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

// An address no other test uses, so tests can share one backend.
QString uniqueEmail(const QString &prefix = QStringLiteral("user"));

// A real kivo-backend for tests: started in test mode on a free loopback port
// with its data in a temporary folder, stopped when this object goes away.
// Besides the addresses a client needs it offers plain HTTP calls, the /test/
// controls (clock, delays, injected failures, user changes) and the phone's
// side of a device pairing.
class BackendProcess
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Reply
    {
        int status = 0; // 0 when no reply came (refused, timed out)
        QByteArray body;
        QJsonObject json; // the body when it is a JSON object
        Headers headers;
        QByteArray header(const QByteArray &name) const;
    };

    struct Account
    {
        QString localId;
        QString email;
        QString password;
        QString idToken;
        QString refreshToken;
        bool isValid() const { return !localId.isEmpty() && !idToken.isEmpty(); }
    };

    enum class Mode
    {
        test,
        production
    };

    // Extra arguments go to the server as they are (for example
    // {"--project-id", "other"}). Mode::production leaves out --test-mode, so
    // the /test/ controls do not exist.
    explicit BackendProcess(QStringList extraArguments = {}, Mode mode = Mode::test);
    ~BackendProcess();
    BackendProcess(const BackendProcess &) = delete;
    BackendProcess &operator=(const BackendProcess &) = delete;

    // The kivo-backend this build made.
    static QString executablePath();

    // Starts the server and waits for its "listening on" line.
    bool start();
    // SIGTERM; true when the server exited cleanly.
    bool stop();
    // SIGKILL, as a crash or power loss would end it.
    void kill();
    // Starts it again on the same data folder and port.
    bool restart();
    bool isRunning() const;
    QString errorString() const { return m_errorString; }
    QByteArray standardOutput() const;
    QByteArray standardError() const;
    qint64 processId() const;

    int port() const { return m_port; }
    QString rootUrl() const;
    QString identityBaseUrl() const;
    QString secureTokenBaseUrl() const;
    QString firestoreBaseUrl() const;
    QString functionsBaseUrl() const;
    QString projectId() const { return m_projectId; }
    QString apiKey() const { return m_apiKey; }
    QString dataDirectory() const;
    // Sets KIVO_IDENTITY_URL, KIVO_SECURE_TOKEN_URL, KIVO_FIRESTORE_URL,
    // KIVO_FUNCTIONS_URL, KIVO_PROJECT_ID and KIVO_API_KEY in this process.
    void exportEnvironment() const;

    // HTTP to the server; `path` is relative to rootUrl() and may hold a query. With
    // the header "Transfer-Encoding: chunked" the body goes out in chunks.
    Reply request(const QByteArray &method, const QString &path, const QByteArray &body = {},
        const Headers &headers = {}, int timeoutMilliseconds = 10000) const;
    Reply postJson(const QString &path, const QJsonObject &body, const QString &idToken = {}) const;
    // "/firestore/v1/projects/<project>/databases/(default)/documents/" + documentPath
    QString documentUrlPath(const QString &documentPath) const;
    Reply getDocument(const QString &documentPath, const QString &idToken) const;
    Reply patchDocument(const QString &documentPath, const QJsonObject &fields, const QStringList &mask,
        const QString &idToken) const;
    Reply deleteDocument(const QString &documentPath, const QString &idToken) const;

    // Identity and tokens
    Account signUp(
        const QString &email, const QString &password = QStringLiteral("correct horse battery")) const;
    Account signIn(
        const QString &email, const QString &password = QStringLiteral("correct horse battery")) const;
    Reply identity(const QString &method, const QJsonObject &body) const;
    Reply refresh(const QString &refreshToken) const;
    Reply callFunction(const QString &name, const QJsonValue &data, const QString &idToken) const;

    // Test controls (each true when the server took it)
    bool setClockOffset(double seconds) const;
    bool setDateSkew(double seconds) const;
    bool setReplyDelay(int milliseconds, const QString &pathPrefix = QStringLiteral("/")) const;
    bool failNext(const QString &pathPrefix, int status, const QByteArray &body, int count = 1,
        const QString &method = {}, const QString &contentType = QStringLiteral("application/json")) const;
    // The next matching requests are accepted and never answered until
    // releaseHeld(), clearFaults() or the server stops.
    bool holdNext(const QString &pathPrefix, int count = 1, const QString &method = {}) const;
    // The next matching requests are handled as usual (after any delay), then
    // their replies wait until releaseHeld(), clearFaults() or the server stops:
    // a reply lost after the server did the work, or one that arrives late.
    bool holdReplyAfterHandling(const QString &pathPrefix, int count = 1, const QString &method = {}) const;
    // The next `count` writes (document PATCH, createPairingSession, sign-in,
    // reset-code request) stop after their caller is authenticated, just
    // before their transaction, and go on once releaseHeld() or clearFaults().
    bool holdBeforeNextWrite(int count = 1) const;
    int heldRequestCount() const;
    bool releaseHeld() const;
    bool clearFaults() const;
    bool disableUser(const QString &localId, bool disabled = true) const;
    bool revokeUser(const QString &localId) const;
    bool deleteUser(const QString &localId) const;
    bool setIdTokenLifetime(int seconds) const;
    bool setPairingLifetime(int seconds) const;
    QString passwordResetCode(const QString &email) const;
    // {"userExists", "documents", "pairingSessions", "refreshTokens", "resetCodes"}
    QJsonObject accountData(const QString &localId) const;
    // Writes documents under users/<localId>/ in one go: [{"path": "providers/ID", "fields": {...}}]
    bool putDocuments(const QString &localId, const QJsonArray &documents) const;

    // The phone's side of a pairing, with an ID token of the same account.
    Reply getPairingSession(const QString &idToken, const QString &sessionId) const;
    Reply phoneJoinPairing(const QString &idToken, const QString &sessionId, const QString &verificationCode,
        const QString &deviceName, const QString &publicKey = {}, const QString &keyProof = {}) const;
    Reply phoneApprovePairing(const QString &idToken, const QString &sessionId,
        const QString &verificationCode, const QString &envelope, const QString &envelopeProof,
        const QString &deviceName = {}) const;
    Reply phoneConsumePairing(const QString &idToken, const QString &sessionId) const;
    Reply phoneCancelPairing(const QString &idToken, const QString &sessionId) const;

private:
    bool launch(int port);
    bool control(const QString &path, const QJsonObject &body) const;

    QStringList m_extraArguments;
    Mode m_mode;
    std::unique_ptr<QTemporaryDir> m_dataDirectory;
    std::unique_ptr<QProcess> m_process;
    mutable QByteArray m_output;
    mutable QByteArray m_errors;
    QString m_errorString;
    QString m_projectId;
    QString m_apiKey;
    int m_port = 0;
};
