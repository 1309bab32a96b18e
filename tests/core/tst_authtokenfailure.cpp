/*
 * Runs authTokenFailure over a table of error texts and compares its optional answer with the
 * expected one. Qt Test calls fromServerMessage once for each row that fromServerMessage_data
 * adds, so covering another message takes only another row. Enumerators travel through the table
 * as ints, with -1 standing for an empty answer.
 */
#include "core/AuthTokenFailure.h"
#include <QTest>

// Reading an ended session or a removed account out of the identity and
// secure-token services' error messages.
class TestAuthTokenFailure : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromServerMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("expected"); // -1: no token failure
        const int gone = int(AuthTokenFailure::accountGone);
        const int expired = int(AuthTokenFailure::sessionExpired);
        QTest::newRow("user not found") << "USER_NOT_FOUND" << gone;
        QTest::newRow("user disabled in lower case") << "user_disabled" << gone;
        QTest::newRow("expired with explanation")
            << "TOKEN_EXPIRED : The user's credential is no longer valid. The user must sign in again."
            << expired;
        QTest::newRow("invalid refresh token") << "INVALID_REFRESH_TOKEN" << expired;
        QTest::newRow("invalid grant type") << "INVALID_GRANT_TYPE" << expired;
        QTest::newRow("missing refresh token") << "MISSING_REFRESH_TOKEN" << expired;
        QTest::newRow("project number mismatch") << "PROJECT_NUMBER_MISMATCH" << expired;
        QTest::newRow("credential too old") << "Credential_Too_Old_Login_Again" << expired;
        QTest::newRow("code inside a sentence")
            << "request failed (invalid_refresh_token) at 12:00" << expired;
        // The account code stands second here, so the answer cannot simply be the first code found
        // in the text.
        QTest::newRow("account code wins over session code") << "TOKEN_EXPIRED then USER_DISABLED" << gone;
        // Resembles the refresh token codes above but must not count as a token failure.
        QTest::newRow("invalid id token") << "INVALID_ID_TOKEN" << -1;
        QTest::newRow("other failure") << "EMAIL_NOT_FOUND" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void fromServerMessage()
    {
        QFETCH(QString, message);
        QFETCH(int, expected);
        const std::optional<AuthTokenFailure> failure = authTokenFailure(message);
        // Folding the empty optional into -1 lets one comparison cover both outcomes; it relies on
        // no enumerator having that value.
        QCOMPARE(failure ? int(*failure) : -1, expected);
    }
};

QTEST_GUILESS_MAIN(TestAuthTokenFailure)
#include "tst_authtokenfailure.moc"
