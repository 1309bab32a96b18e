// "deleteAccount" removes the user and everything of theirs, and nothing else.
#include "tests/backend/BackendTestHelpers.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <chrono>
#include <functional>
#include <thread>

using namespace BackendTest;

// Checks account deletion from three sides: what it removes, who may ask for it, and what happens
// to a request already under way. The tests share one backend but sign up fresh accounts, so they
// do not depend on each other's data. accountData() supplies the counts that show what is left
// under a user id. The race test holds a write in the server, deletes the account meanwhile, then
// lets the write go on and looks at both its reply and the leftovers.
class DeleteAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deletionLeavesNothingBehind();
    void deletionNeedsTheUsersOwnToken();
    void writeCaughtByDeletionLeavesNothing_data();
    void writeCaughtByDeletionLeavesNothing();

private:
    BackendProcess m_backend;
};

void DeleteAccountTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
}

void DeleteAccountTest::deletionLeavesNothingBehind()
{
    const auto doomed = m_backend.signUp(uniqueEmail("doomed"));
    const auto bystander = m_backend.signUp(uniqueEmail("bystander"));
    // Both accounts get the same entry, recovery key and pairing session, so any later difference
    // between them is due to the deletion.
    for (const auto &account : { doomed, bystander }) {
        QCOMPARE(m_backend
                     .patchDocument("users/" + account.localId + "/providers/" + uppercaseUuid(),
                         entryFields(), entryMask, account.idToken)
                     .status,
            200);
        QCOMPARE(m_backend
                     .callFunction("setRecoveryKey",
                         QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", wrappedKey() },
                             { "vaultKeyCheck", randomBase64(32) } },
                         account.idToken)
                     .status,
            200);
        QCOMPARE(m_backend
                     .callFunction("createPairingSession",
                         QJsonObject {
                             { "mode", "desktop_source_mobile_target" }, { "desktopDeviceName", "Laptop" } },
                         account.idToken)
                     .status,
            200);
    }
    const QJsonObject before = m_backend.accountData(doomed.localId);
    // One is the entry written above and the other the account's own document; the recovery key
    // adds none. Checking the counts first gives the zeros after the deletion a meaning.
    QCOMPARE(before.value("documents").toInt(), 2);
    QCOMPARE(before.value("pairingSessions").toInt(), 1);

    const auto deleted = m_backend.callFunction("deleteAccount", QJsonObject(), doomed.idToken);
    QCOMPARE(deleted.status, 200);
    QCOMPARE(deleted.json.value("result").toObject(), QJsonObject());

    const QJsonObject after = m_backend.accountData(doomed.localId);
    // The defaults are chosen to fail: a key missing from the answer reads as true or -1, never as
    // the expected false or 0.
    QCOMPARE(after.value("userExists").toBool(true), false);
    QCOMPARE(after.value("documents").toInt(-1), 0);
    QCOMPARE(after.value("pairingSessions").toInt(-1), 0);
    QCOMPARE(after.value("refreshTokens").toInt(-1), 0);

    // The ID token was accepted a moment ago and is refused now because its user is gone. A second
    // deletion with it fails the same way instead of succeeding quietly.
    QCOMPARE(m_backend.getDocument("users/" + doomed.localId, doomed.idToken).status, 401);
    QCOMPARE(errorStatus(m_backend.callFunction("deleteAccount", QJsonObject(), doomed.idToken)),
        "UNAUTHENTICATED");
    QCOMPARE(errorMessage(m_backend.refresh(doomed.refreshToken)), "USER_NOT_FOUND");
    QVERIFY(!m_backend.signIn(doomed.email).isValid());

    // The bystander keeps everything.
    const QJsonObject kept = m_backend.accountData(bystander.localId);
    QCOMPARE(kept.value("documents").toInt(), 2);
    QCOMPARE(kept.value("pairingSessions").toInt(), 1);
    QCOMPARE(m_backend.refresh(bystander.refreshToken).status, 200);

    // The address is free again, for a new account with a new id.
    const auto reborn = m_backend.signUp(doomed.email);
    QVERIFY(reborn.isValid());
    QVERIFY(reborn.localId != doomed.localId);
    const auto fresh = m_backend.getDocument("users/" + reborn.localId, reborn.idToken);
    // The deleted account had a recovery key, and a new one on the same address must not inherit
    // it. The default of true makes a missing field fail.
    QCOMPARE(fresh.json.value("fields")
                 .toObject()
                 .value("hasWrappedVaultKey")
                 .toObject()
                 .value("booleanValue")
                 .toBool(true),
        false);
}

void DeleteAccountTest::deletionNeedsTheUsersOwnToken()
{
    const auto account = m_backend.signUp(uniqueEmail());
    QCOMPARE(m_backend.callFunction("deleteAccount", QJsonObject(), QString()).status, 401);
    // One extra character is enough to spoil a genuine token.
    QCOMPARE(m_backend.callFunction("deleteAccount", QJsonObject(), account.idToken + "x").status, 401);
    QCOMPARE(m_backend.accountData(account.localId).value("userExists").toBool(), true);
}

using Write = std::function<BackendProcess::Reply(const BackendProcess &, const BackendProcess::Account &)>;
// Lets the std::function be stored in a QVariant, as a test data column requires. It has to come
// before the first use of Write as a column type.
Q_DECLARE_METATYPE(Write)

void DeleteAccountTest::writeCaughtByDeletionLeavesNothing_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The explicit Write(...) is needed because the cell must have exactly the column's type, and
    // a bare lambda has a type of its own.
    QTest::newRow("entry PATCH") << Write(
        [](const BackendProcess &backend, const BackendProcess::Account &account) {
            return backend.patchDocument("users/" + account.localId + "/providers/" + uppercaseUuid(),
                entryFields(), entryMask, account.idToken);
        }) << 401 << "UNAUTHENTICATED";
    QTest::newRow("account PATCH") << Write(
        [](const BackendProcess &backend, const BackendProcess::Account &account) {
            return backend.patchDocument("users/" + account.localId,
                { { "vaultRevision", stringValue("7") } }, { "vaultRevision" }, account.idToken);
        }) << 401 << "UNAUTHENTICATED";
    QTest::newRow("createPairingSession") << Write(
        [](const BackendProcess &backend, const BackendProcess::Account &account) {
            return backend.callFunction("createPairingSession",
                QJsonObject { { "mode", "desktop_source_mobile_target" }, { "desktopDeviceName", "Laptop" } },
                account.idToken);
        }) << 401 << "UNAUTHENTICATED";
    // Signing in sends a password and no token, so the refusal is a 400 with a message instead of
    // UNAUTHENTICATED.
    QTest::newRow("sign-in") << Write([](const BackendProcess &backend,
                                          const BackendProcess::Account &account) {
        return backend.identity("accounts:signInWithPassword",
            { { "email", account.email }, { "password", account.password }, { "returnSecureToken", true } });
    }) << 400 << "INVALID_LOGIN_CREDENTIALS";
    // Answered like an unknown address, so the reply tells nothing.
    QTest::newRow("password reset request") << Write(
        [](const BackendProcess &backend, const BackendProcess::Account &account) {
            return backend.identity(
                "accounts:sendOobCode", { { "requestType", "PASSWORD_RESET" }, { "email", account.email } });
        }) << 200 << QString();
}

// A write whose caller was checked just before the account went away must not
// land under the deleted id.
void DeleteAccountTest::writeCaughtByDeletionLeavesNothing()
{
    QFETCH(Write, write);
    QFETCH(int, status);
    QFETCH(QString, error);
    const auto account = m_backend.signUp(uniqueEmail("caught"));
    QVERIFY(account.isValid());

    // Set only after the sign-up, so that the hold catches the request under test.
    QVERIFY(m_backend.holdBeforeNextWrite());
    BackendProcess::Reply reply;
    // The thread uses reply, write and account by reference, so it has to be joined before this
    // function returns.
    std::thread writer([&] { reply = write(m_backend, account); });
    // A failed check returns early, and destroying a thread that was not joined ends the whole
    // program. The faults are cleared first, since join() would otherwise wait for a request that
    // is still held.
    auto finishWriter = qScopeGuard([&] {
        m_backend.clearFaults();
        writer.join();
    });
    // Waits for at most 500 steps of 10 ms, about five seconds. If the write never gets held, the
    // check after the loop reports it.
    for (int i = 0; i < 500 && m_backend.heldRequestCount() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QCOMPARE(m_backend.heldRequestCount(), 1);

    // The deletion must finish while the write is still held, which gives the race the same order
    // on every run.
    QCOMPARE(m_backend.callFunction("deleteAccount", QJsonObject(), account.idToken).status, 200);
    QVERIFY(m_backend.releaseHeld());
    // From here the function joins by itself. Without the dismissal the guard would join a second
    // time, which throws.
    finishWriter.dismiss();
    writer.join();

    // The reply may be read only now, because the join guarantees that the writer has finished
    // storing it.
    QCOMPARE(reply.status, status);
    // The error is looked up by status: 401 rows compare the status name, the sign-in row compares
    // the message.
    if (status == 401)
        QCOMPARE(errorStatus(reply), error);
    else if (!error.isEmpty())
        QCOMPARE(errorMessage(reply), error);
    // Whatever the caller was told, nothing may remain under the old id. Missing keys again read
    // as values that fail.
    const QJsonObject left = m_backend.accountData(account.localId);
    QCOMPARE(left.value("userExists").toBool(true), false);
    QCOMPARE(left.value("documents").toInt(-1), 0);
    QCOMPARE(left.value("pairingSessions").toInt(-1), 0);
    QCOMPARE(left.value("refreshTokens").toInt(-1), 0);
    QCOMPARE(left.value("resetCodes").toInt(-1), 0);
}

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(DeleteAccountTest)
#include "tst_backend_deleteaccount.moc"
