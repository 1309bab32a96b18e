// Who may reach what: user A against user B on every path and function, and
// requests without a token, with an expired one and with forged ones.
#include "tests/backend/BackendTestHelpers.h"

#include <QJsonDocument>

using namespace BackendTest;

// Sends each request with different kinds of token and compares the status. initTestCase prepares
// two users, one entry, one pairing session and an expired token once, and the rows of matrix
// share them. A request must therefore leave intact what other rows read, whatever their order or
// selection.
class AccessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matrix_data();
    void matrix();

private:
    QString token(const QString &kind) const;
    BackendProcess::Reply send(const QString &request, const QString &idToken);

    BackendProcess m_backend;
    // A second backend process, needed only to issue a token that the first one did not sign.
    BackendProcess m_otherInstall;
    BackendProcess::Account m_owner;
    BackendProcess::Account m_intruder;
    QString m_expiredToken;
    QString m_sessionId;
    QString m_verificationCode;
};

namespace {

// Token segments use the URL-safe alphabet without padding; ordinary base64 could put '+', '/' or
// '=' into them.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray fromBase64Url(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

} // namespace

void AccessTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
    KIVO_START_BACKEND(m_otherInstall);
    m_owner = m_backend.signUp(uniqueEmail("owner"));
    m_intruder = m_backend.signUp(uniqueEmail("intruder"));
    QVERIFY(m_owner.isValid() && m_intruder.isValid());
    // E1 has to exist, or the owner's read of it would not return 200.
    QCOMPARE(m_backend
                 .patchDocument(
                     "users/" + m_owner.localId + "/providers/E1", entryFields(), entryMask, m_owner.idToken)
                 .status,
        200);
    const QJsonObject session = m_backend
                                    .callFunction("createPairingSession",
                                        QJsonObject { { "mode", "desktop_source_mobile_target" },
                                            { "desktopDeviceName", "Laptop" } },
                                        m_owner.idToken)
                                    .json.value("result")
                                    .toObject();
    m_sessionId = session.value("sessionId").toString();
    m_verificationCode = session.value("verificationCode").toString();

    // A token that lived one second, seen from ten seconds later. The clock
    // stays moved for the whole run; the other tokens last an hour.
    QVERIFY(m_backend.setIdTokenLifetime(1));
    // Signed in while the lifetime is one second: a token issued at second 0 ends at second 1, and
    // the offset set below puts the server's clock at 10 or later.
    m_expiredToken = m_backend.signIn(m_owner.email).idToken;
    QVERIFY(m_backend.setIdTokenLifetime(3600));
    QVERIFY(m_backend.setClockOffset(10));
}

// Turns a token kind from the table into the token to send. The simple kinds return first; the
// forged ones start from the intruder's valid token, taken apart into its header, claims and
// signature.
QString AccessTest::token(const QString &kind) const
{
    if (kind == "owner")
        return m_owner.idToken;
    if (kind == "intruder")
        return m_intruder.idToken;
    if (kind == "expired")
        return m_expiredToken;
    if (kind == "none")
        return {};
    const QStringList parts = m_intruder.idToken.split('.');
    if (kind == "intruder's token claiming the owner") {
        QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
        // Both claims that carry the user id are changed while the intruder's signature is kept,
        // so the signature no longer covers the claims.
        claims["sub"] = m_owner.localId;
        claims["user_id"] = m_owner.localId;
        return parts[0] + "." + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + "."
            + parts[2];
    }
    if (kind == "unsigned") {
        QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
        claims["sub"] = m_owner.localId;
        // The header names no algorithm and the text ends in a dot, which leaves the signature
        // segment empty.
        return base64Url(R"({"alg":"none","typ":"JWT"})") + "."
            + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".";
    }
    if (kind == "another install's token") {
        // Same user id, signed by another server's key.
        return m_otherInstall.signUp(uniqueEmail()).idToken;
    }
    if (kind == "garbage")
        return QStringLiteral("not.a.token");
    return {};
}

// Maps a request name from the table to one backend call. The names must match those in
// matrix_data exactly, as an unknown name sends nothing and returns a default reply.
BackendProcess::Reply AccessTest::send(const QString &request, const QString &idToken)
{
    const QString owner = "users/" + m_owner.localId;
    if (request == "read the account")
        return m_backend.getDocument(owner, idToken);
    if (request == "list the entries")
        return m_backend.request("GET", m_backend.documentUrlPath(owner + "/providers") + "?pageSize=300", {},
            { { "Authorization", "Bearer " + idToken.toUtf8() } });
    if (request == "read an entry")
        return m_backend.getDocument(owner + "/providers/E1", idToken);
    if (request == "write an entry")
        return m_backend.patchDocument(owner + "/providers/E1", entryFields(), entryMask, idToken);
    if (request == "write the revision")
        return m_backend.patchDocument(
            owner, { { "vaultRevision", stringValue(uppercaseUuid()) } }, { "vaultRevision" }, idToken);
    // GONE is not an entry the setup wrote, so E1 survives for the other rows; the owner still
    // gets 200, as deleting a missing document succeeds.
    if (request == "delete an entry")
        return m_backend.deleteDocument(owner + "/providers/GONE", idToken);
    if (request == "read the pairing session")
        return m_backend.getPairingSession(idToken, m_sessionId);
    // The owner's token gets an id that does not exist, hence its 404, because a real cancel would
    // change the session the read rows use. The other tokens are tried on the real id.
    if (request == "cancel the pairing session")
        return m_backend.phoneCancelPairing(
            idToken, m_sessionId + (idToken == m_owner.idToken ? "-nope" : ""));
    // The arguments are well formed, so the token is what a refusal turns on.
    if (request == "set the recovery key")
        return m_backend.callFunction("setRecoveryKey",
            QJsonObject { { "mode", "change" }, { "wrappedVaultKey", wrappedKey() },
                { "vaultKeyCheck", randomBase64(32) } },
            idToken);
    if (request == "delete the account")
        return m_backend.callFunction("deleteAccount", QJsonObject(), idToken);
    return {};
}

void AccessTest::matrix_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<int>("status");

    // A 0 in either status column means that no row is made for that user.
    struct Row
    {
        const char *request;
        int asOwner;
        int asIntruder;
    };
    // The owner's own results; for the intruder, documents are forbidden and
    // pairing sessions do not exist. Function calls act on the caller's own
    // account, so they are only tried with bad tokens.
    const Row rows[] = {
        { "read the account", 200, 403 },
        { "list the entries", 200, 403 },
        { "read an entry", 200, 403 },
        { "write an entry", 200, 403 },
        { "write the revision", 200, 403 },
        { "delete an entry", 200, 403 },
        { "read the pairing session", 200, 404 },
        { "cancel the pairing session", 404, 404 },
        { "set the recovery key", 0, 0 },
        { "delete the account", 0, 0 },
    };
    // Each name must be one that token() knows, since an unknown kind yields an empty token and
    // would silently repeat the "none" case.
    const char *const badTokens[] = { "none", "expired", "intruder's token claiming the owner", "unsigned",
        "another install's token", "garbage" };
    // Eight requests have an owner row, the same eight an intruder row, and all ten are tried with
    // the six bad tokens: 8 + 8 + 60 = 76 rows.
    for (const Row &row : rows) {
        if (row.asOwner)
            QTest::addRow("%s as the owner", row.request) << row.request << "owner" << row.asOwner;
        if (row.asIntruder)
            QTest::addRow("%s as another user", row.request) << row.request << "intruder" << row.asIntruder;
        for (const char *bad : badTokens)
            QTest::addRow("%s with %s", row.request, bad) << row.request << bad << 401;
    }
}

void AccessTest::matrix()
{
    QFETCH(QString, request);
    QFETCH(QString, tokenKind);
    QFETCH(int, status);
    // The token is made anew for each row, so the row for the other install signs up another
    // account there each time.
    const auto reply = send(request, token(tokenKind));
    QCOMPARE(reply.status, status);
    // The error name is compared as well, so a refusal with the right number but another reason
    // fails.
    if (status == 401)
        QCOMPARE(errorStatus(reply), "UNAUTHENTICATED");
    if (status == 403)
        QCOMPARE(errorStatus(reply), "PERMISSION_DENIED");
    if (status == 404)
        QCOMPARE(errorStatus(reply), "NOT_FOUND");
}

// The tests need an event loop for their requests but no window system, so they also run on a
// machine without a display.
QTEST_GUILESS_MAIN(AccessTest)
#include "tst_backend_access.moc"
