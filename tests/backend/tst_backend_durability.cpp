// Acknowledged writes survive a clean stop, a restart and kill -9.
#include "tests/backend/BackendTestHelpers.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <thread>

using namespace BackendTest;

// Starts one backend process, has it acknowledge writes, ends it by a clean stop or a kill,
// restarts it and reads the same data back over its API. The process is shared, so each test that
// writes signs up an account of its own and does not meet what earlier tests left behind. Tokens
// handed out before a restart are used after it, which covers the stored key and sessions as well
// as the documents. The last test looks at file permissions in the data directory instead.
class DurabilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanStopKeepsEverything();
    void killKeepsEveryAcknowledgedWrite();
    void killDuringAStreamOfWrites();
    void privateFilesStayPrivate();

private:
    BackendProcess m_backend;
};

void DurabilityTest::initTestCase()
{
    KIVO_START_BACKEND(m_backend);
}

void DurabilityTest::cleanStopKeepsEverything()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QString entry = "users/" + account.localId + "/providers/" + uppercaseUuid();
    QCOMPARE(m_backend.patchDocument(entry, entryFields("kept"), entryMask, account.idToken).status, 200);
    QVERIFY(m_backend.stop());
    QVERIFY2(m_backend.restart(), qPrintable(m_backend.errorString()));

    // Same signing key: the ID token still works; same data.
    const auto read = m_backend.getDocument(entry, account.idToken);
    QCOMPARE(read.status, 200);
    // Values come wrapped in their type. A missing level yields an empty string, so a lost field
    // fails the comparison instead of crashing.
    QCOMPARE(
        read.json.value("fields").toObject().value("ciphertext").toObject().value("stringValue").toString(),
        "kept");
    QCOMPARE(m_backend.refresh(account.refreshToken).status, 200);
    QVERIFY(m_backend.signIn(account.email).isValid());
}

void DurabilityTest::killKeepsEveryAcknowledgedWrite()
{
    const auto account = m_backend.signUp(uniqueEmail());
    const QString key = wrappedKey();
    QCOMPARE(m_backend
                 .callFunction("setRecoveryKey",
                     QJsonObject { { "mode", "setup" }, { "wrappedVaultKey", key },
                         { "vaultKeyCheck", randomBase64(32) } },
                     account.idToken)
                 .status,
        200);
    const QString revision = uppercaseUuid();
    QCOMPARE(m_backend
                 .patchDocument("users/" + account.localId, { { "vaultRevision", stringValue(revision) } },
                     { "vaultRevision" }, account.idToken)
                 .status,
        200);
    // A lost delete would bring the entry back, so it is created and acknowledged first and must
    // answer 404 after the restart.
    const QString removed = "users/" + account.localId + "/providers/" + uppercaseUuid();
    QCOMPARE(m_backend.patchDocument(removed, entryFields(), entryMask, account.idToken).status, 200);
    QCOMPARE(m_backend.deleteDocument(removed, account.idToken).status, 200);
    const auto session = m_backend.callFunction("createPairingSession",
        QJsonObject { { "mode", "desktop_source_mobile_target" }, { "desktopDeviceName", "Laptop" } },
        account.idToken);
    QCOMPARE(session.status, 200);

    // No stop() comes first: whatever was acknowledged but held only in memory is gone here.
    m_backend.kill();
    QVERIFY2(m_backend.restart(), qPrintable(m_backend.errorString()));

    const QJsonObject fields
        = m_backend.getDocument("users/" + account.localId, account.idToken).json.value("fields").toObject();
    // vaultRevision was patched after the key was set, so this also shows that a masked patch
    // leaves the key alone.
    QCOMPARE(fields.value("wrappedVaultKey").toObject().value("stringValue").toString(), key);
    QCOMPARE(fields.value("vaultRevision").toObject().value("stringValue").toString(), revision);
    QCOMPARE(m_backend.getDocument(removed, account.idToken).status, 404);
    QCOMPARE(m_backend
                 .getPairingSession(
                     account.idToken, session.json.value("result").toObject().value("sessionId").toString())
                 .status,
        200);
    QCOMPARE(m_backend.refresh(account.refreshToken).status, 200);
}

void DurabilityTest::killDuringAStreamOfWrites()
{
    const auto account = m_backend.signUp(uniqueEmail());
    std::mutex mutex;
    QStringList acknowledged;
    std::atomic<bool> stop = false;
    std::atomic<int> count = 0;
    std::thread writer([&] {
        while (!stop) {
            const QString path = "users/" + account.localId + "/providers/" + uppercaseUuid();
            // Only a 200 puts a path on the list. A write cut off by the kill may or may not have
            // reached the disk, and the test claims nothing about it.
            if (m_backend.patchDocument(path, entryFields(path), entryMask, account.idToken).status != 200)
                return;
            std::lock_guard lock(mutex);
            acknowledged << path;
            ++count;
        }
    });
    while (count < 20)
        std::this_thread::yield();
    m_backend.kill();
    stop = true;
    // After the join the list can be read without the mutex, and no write of this thread can reach
    // the restarted process.
    writer.join();

    QVERIFY2(m_backend.restart(), qPrintable(m_backend.errorString()));
    QVERIFY(acknowledged.size() >= 20);
    for (const QString &path : acknowledged)
        QCOMPARE(m_backend.getDocument(path, account.idToken).status, 200);
}

void DurabilityTest::privateFilesStayPrivate()
{
    const QFileInfo directory(m_backend.dataDirectory());
    // Qt reports the rights of the file's owner and of the current user in separate flags, so both
    // sets are masked out. Mode 0700 leaves nothing; 0750 would leave the group's read and execute
    // bits and fail.
    QCOMPARE(directory.permissions()
            & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                | QFile::ExeUser),
        QFile::Permissions());
    const QFileInfo key(m_backend.dataDirectory() + "/id-token.key");
    QVERIFY(key.exists());
    // An exact match, 0600: unlike for the directory, an extra owner right fails too.
    QCOMPARE(key.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(key.size(), 32);
}

QTEST_GUILESS_MAIN(DurabilityTest)
#include "tst_backend_durability.moc"
