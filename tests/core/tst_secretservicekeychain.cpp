/*
 * Runs KeychainStore, and in one test SecretServiceBackend directly, against a live Secret Service
 * and compares what comes back. init() builds a store under a service name of its own ahead of
 * each test function and data row, so a test can start from "nothing stored yet". The tests write,
 * read and delete through that store and use keychainFailureCode to compare an expected failure by
 * its code. The later ones look at the items from another process, from several threads and from
 * inside a running event loop.
 */
#include "core/KeychainStore.h"
#include "core/SecretServiceBackend.h"
#include "tests/core/KeychainTestSupport.h"
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <thread>

using Account = KeychainStore::Account;
using Code = KeychainError::Code;

// The keychain on the real Secret Service (the test session's gnome-keyring).
// Every test uses a service of its own, as two installations would.
class TestSecretServiceKeychain : public QObject
{
    Q_OBJECT

    std::optional<KeychainStore> m_store;

private Q_SLOTS:
    // Qt Test calls this before each data row too, so the second row of bytesRoundTrip does not
    // see what the first one stored. emplace destroys the previous store before building the next.
    void init() { m_store.emplace(uniqueKeychainService()); }

    void bytesRoundTrip_data()
    {
        QTest::addColumn<bool>("synchronizable");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QByteArray vaultKey(32, Qt::Uninitialized);
        // Eight 32-bit numbers fill exactly the 32 bytes that were left uninitialized above.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(vaultKey.data()), 8);
        // A zero byte in the middle is certain this way: a value cut off at the first NUL would
        // come back as at most 5 bytes and fail the comparison.
        vaultKey[5] = '\0';
        QTest::newRow("device-only key") << false << vaultKey << QByteArray(32, '\0');
        QTest::newRow("synchronised") << true << QByteArray("phrase one") << QByteArray("phrase two");
        // Loading an empty value must return it, not fail as itemNotFound. The bytes alone could
        // not show the difference, because QByteArray compares null and empty as equal.
        QTest::newRow("empty value") << false << QByteArray("") << QByteArray("x");
        QTest::newRow("large value") << false << QByteArray(qsizetype(64) * 1024, 'k') << QByteArray("small");
    }

    void bytesRoundTrip()
    {
        QFETCH(bool, synchronizable);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        const QString name = QStringLiteral("recovery-passphrase.user-1");
        // The three lambdas pick the API by the row's flag, so one sequence of checks covers both
        // kinds of item. Synchronised items are addressed by a free name, device-only ones by an
        // Account value.
        const auto save = [&](const QByteArray &bytes) {
            synchronizable ? m_store->setSynchronizableData(bytes, name)
                           : m_store->setData(bytes, Account::vaultKey);
        };
        const auto load = [&] {
            return synchronizable ? m_store->synchronizableData(name) : m_store->data(Account::vaultKey);
        };
        const auto remove = [&] {
            if (synchronizable)
                m_store->deleteSynchronizable(name);
            else
                m_store->deleteItem(Account::vaultKey);
        };

        QCOMPARE(keychainFailureCode(load), Code::itemNotFound);
        save(first);
        QCOMPARE(load(), first);
        // Saving again under the same name must replace the value, so the next load has to give
        // the second one.
        save(second);
        QCOMPARE(load(), second);
        remove();
        QCOMPARE(keychainFailureCode(load), Code::itemNotFound);
        // Removing an item that is already gone must not throw; an exception here would end the
        // test run.
        remove();
    }

    void textRoundTrip()
    {
        // Covers UTF-8 sequences of one to four bytes: ë takes 2, 東 and 京 take 3 each, and the
        // emoji takes 4 and is a surrogate pair in QString.
        const QString text = QString::fromUtf8("Zoë 東京 😀");
        m_store->setString(text, Account::sessionEmail);
        QCOMPARE(m_store->string(Account::sessionEmail), text);
        m_store->setSynchronizable(text, "recovery-passphrase.u1");
        QCOMPARE(m_store->synchronizableString("recovery-passphrase.u1"), text);
    }

    void malformedUtf8IsRefused()
    {
        // 0xFF never occurs in valid UTF-8. setData takes raw bytes, so the save goes through and
        // the refusal has to come from string() when it decodes them.
        m_store->setData(QByteArray("user\xFF"), Account::sessionUserID);
        QCOMPARE(keychainFailureCode([&] { m_store->string(Account::sessionUserID); }),
            Code::invalidStringEncoding);
    }

    void deviceOnlyAndSynchronisedItemsAreApart()
    {
        // Both items get the same service and the same account name, which leaves the synchronised
        // flag as the one thing that tells them apart.
        const QString name = KeychainStore::accountName(Account::vaultKeyOwner);
        m_store->setString("device", Account::vaultKeyOwner);
        QCOMPARE(keychainFailureCode([&] { m_store->synchronizableString(name); }), Code::itemNotFound);
        m_store->setSynchronizable("synchronised", name);
        QCOMPARE(m_store->string(Account::vaultKeyOwner), "device");
        // Deleting must match on the flag as well, or the synchronised item would disappear along
        // with the device-only one.
        m_store->deleteItem(Account::vaultKeyOwner);
        QCOMPARE(m_store->synchronizableString(name), "synchronised");
        QCOMPARE(keychainFailureCode([&] { m_store->string(Account::vaultKeyOwner); }), Code::itemNotFound);
    }

    void servicesAreApart()
    {
        const KeychainStore otherDevice(uniqueKeychainService());
        m_store->setString("user-a", Account::sessionUserID);
        QCOMPARE(
            keychainFailureCode([&] { otherDevice.string(Account::sessionUserID); }), Code::itemNotFound);
        otherDevice.setString("user-b", Account::sessionUserID);
        // The delete goes through the other service; the read below shows that neither this nor
        // the save before it touched the first store's item.
        otherDevice.deleteItem(Account::sessionUserID);
        QCOMPARE(m_store->string(Account::sessionUserID), "user-a");
    }

    // A read of several items answers each as a read of that item alone:
    // device-only and synchronised apart, missing items, other services,
    // an item listed twice, an empty value.
    void readingTogetherAnswersAsReadingEach()
    {
        const auto backend = std::make_shared<SecretServiceBackend>();
        const QString service = m_store->service();
        const QString otherService = uniqueKeychainService();
        const KeychainItemQuery owner { service, QStringLiteral("vault-key-owner"), false, std::nullopt };
        const KeychainItemQuery synchronisedOwner { service, owner.account, true, std::nullopt };
        const KeychainItemQuery empty { service, QStringLiteral("session-email"), false, std::nullopt };
        const KeychainItemQuery missing { service, QStringLiteral("vault-key"), false, std::nullopt };
        const KeychainItemQuery elsewhere { otherService, owner.account, false, std::nullopt };
        const KeychainItemQuery missingElsewhere { otherService, missing.account, false, std::nullopt };
        QVERIFY(backend->store(owner, "user-1").isSuccess());
        QVERIFY(backend->store(synchronisedOwner, "user-2").isSuccess());
        QVERIFY(backend->store(empty, "").isSuccess());
        QVERIFY(backend->store(elsewhere, "user-3").isSuccess());

        // owner stands at index 0 and again at 5, so answers must be matched to queries by
        // position and a repeated query must get its own answer.
        const QList<KeychainItemQuery> items { owner, synchronisedOwner, empty, missing, elsewhere, owner,
            missingElsewhere };
        const std::vector<KeychainCopy> together = backend->copyEach(items);
        QCOMPARE(together.size(), size_t(items.size()));
        // A null entry {} marks an item that must be missing, while "" is an empty value that must
        // be found. The loop tells them apart with isNull() and checks the status, since comparing
        // the bytes would accept either.
        const QList<QByteArray> expected { "user-1", "user-2", "", {}, "user-3", "user-1", {} };
        for (qsizetype index = 0; index < items.size(); ++index) {
            QByteArray alone;
            const KeychainStatus status = backend->copy(items[index], alone);
            const KeychainCopy &answer = together[size_t(index)];
            QCOMPARE(answer.status.kind, status.kind);
            QCOMPARE(answer.bytes, alone);
            QCOMPARE(answer.bytes, expected[index]);
            QCOMPARE(answer.status.kind,
                expected[index].isNull() ? KeychainStatus::Kind::itemNotFound
                                         : KeychainStatus::Kind::success);
        }
        // Removes the four items stored above; the two missing ones were never written.
        for (const KeychainItemQuery &item : { owner, synchronisedOwner, empty, elsewhere })
            backend->remove(item);
    }

    // Other tools see the items under the three attributes.
    void itemsCarryServiceAccountAndSynchronizable()
    {
        m_store->setString("device value", Account::localLockEnabled);
        m_store->setSynchronizable("synchronised value", "local-lock-enabled");
        // Reads through a separate process that knows nothing of KeychainStore, so the attribute
        // names and the texts "true" and "false" have to match literally. If the tool cannot run,
        // the output is empty and the comparison fails.
        const auto lookup = [&](const QString &synchronizable) {
            QProcess tool;
            tool.start("secret-tool",
                { "lookup", "service", m_store->service(), "account", "local-lock-enabled", "synchronizable",
                    synchronizable });
            tool.waitForFinished(30000);
            return tool.readAllStandardOutput();
        };
        QCOMPARE(lookup("false"), QByteArray("device value"));
        QCOMPARE(lookup("true"), QByteArray("synchronised value"));
    }

    void usableFromWorkerThreads()
    {
        constexpr int threadCount = 6;
        std::vector<std::thread> threads;
        threads.reserve(threadCount);
        std::atomic<int> failures = 0;
        for (int index = 0; index < threadCount; ++index) {
            // The threads share one store but each has its own item name, so a wrong read back
            // means that calls got mixed up. index is captured by value because the loop goes on
            // changing it.
            threads.emplace_back([&, index] {
                const QString name = QStringLiteral("recovery-passphrase.thread-%1").arg(index);
                try {
                    for (int round = 0; round < 5; ++round) {
                        const QString value = QStringLiteral("%1/%2").arg(index).arg(round);
                        m_store->setSynchronizable(value, name);
                        if (m_store->synchronizableString(name) != value)
                            ++failures;
                    }
                    m_store->deleteSynchronizable(name);
                } catch (const KeychainError &) {
                    // Failures are counted here and compared on the main thread. A KeychainError
                    // leaving the thread function would terminate the whole process.
                    ++failures;
                }
            });
        }
        // All threads must be joined before failures is read and before the locals they hold by
        // reference go out of scope.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
    }

    void usableInsideTheEventLoop()
    {
        QString readBack;
        // The timer can fire only once QTRY_COMPARE runs the event loop, so both keychain calls
        // happen inside event dispatch. Until then readBack is empty and the comparison keeps
        // retrying.
        QTimer::singleShot(0, this, [&] {
            m_store->setString("from the loop", Account::sessionEmail);
            readBack = m_store->string(Account::sessionEmail);
        });
        QTRY_COMPARE(readBack, "from the loop");
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "tst_secretservicekeychain.moc"
