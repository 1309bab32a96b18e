// "deleteAccount" removes the user and everything of theirs, and nothing else.
#include "BackendTestHelpers.h"

#include <QJsonArray>

using namespace BackendTest;

class DeleteAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deletionLeavesNothingBehind();
    void deletionNeedsTheUsersOwnToken();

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
    QCOMPARE(before.value("documents").toInt(), 2);
    QCOMPARE(before.value("pairingSessions").toInt(), 1);

    const auto deleted = m_backend.callFunction("deleteAccount", QJsonObject(), doomed.idToken);
    QCOMPARE(deleted.status, 200);
    QCOMPARE(deleted.json.value("result").toObject(), QJsonObject());

    const QJsonObject after = m_backend.accountData(doomed.localId);
    QCOMPARE(after.value("userExists").toBool(true), false);
    QCOMPARE(after.value("documents").toInt(-1), 0);
    QCOMPARE(after.value("pairingSessions").toInt(-1), 0);
    QCOMPARE(after.value("refreshTokens").toInt(-1), 0);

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
    QCOMPARE(m_backend.callFunction("deleteAccount", QJsonObject(), account.idToken + "x").status, 401);
    QCOMPARE(m_backend.accountData(account.localId).value("userExists").toBool(), true);
}

QTEST_GUILESS_MAIN(DeleteAccountTest)
#include "tst_backend_deleteaccount.moc"
