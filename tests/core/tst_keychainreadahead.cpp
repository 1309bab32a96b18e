#include "core/KeychainReadAhead.h"
#include "core/SecretServiceBackend.h"
#include "tests/core/KeychainTestSupport.h"
#include "tests/core/MemoryKeychainBackend.h"

#include <QTest>

// Reading a launch's items ahead on the real Secret Service (the test
// session's gnome-keyring): what is handed out from the read, and when the
// store itself answers instead. Each test uses a service of its own.
class TestKeychainReadAhead : public QObject
{
    Q_OBJECT

    std::shared_ptr<const KeychainBackend> m_store = std::make_shared<SecretServiceBackend>();
    KeychainItemQuery m_item;
    KeychainItemQuery m_other;

    // The item's bytes as the store itself has them now; empty when missing.
    QByteArray stored(const KeychainItemQuery &item) const
    {
        QByteArray bytes;
        m_store->copy(item, bytes);
        return bytes;
    }

private Q_SLOTS:
    void init()
    {
        const QString service = uniqueKeychainService();
        m_item = { service, QStringLiteral("session-user-id"), false, std::nullopt };
        m_other = { service, QStringLiteral("vault-key"), false, std::nullopt };
    }
    void cleanup()
    {
        m_store->remove(m_item);
        m_store->remove(m_other);
    }

    // What was read is handed out once, even after the store changed behind
    // it; later reads come from the store.
    void handsOutEachListingOnce()
    {
        QVERIFY(m_store->store(m_item, "before").isSuccess());
        KeychainReadAhead readAhead(m_store, { m_item, m_other, m_item });
        readAhead.waitForReads();
        QVERIFY(m_store->store(m_item, "after").isSuccess());

        QByteArray bytes;
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("before"));
        // Listed twice: read once, handed out twice.
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("before"));
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("after"));

        // A missing item is an answer too, once.
        QVERIFY(m_store->store(m_other, "key").isSuccess());
        QCOMPARE(readAhead.copy(m_other, bytes).kind, KeychainStatus::Kind::itemNotFound);
        QVERIFY(readAhead.copy(m_other, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("key"));
    }

    // A write through the read-ahead makes what was read of that item stale:
    // the next copy asks the store.
    void writesGoPastTheRead_data()
    {
        QTest::addColumn<bool>("removes");
        QTest::newRow("store") << false;
        QTest::newRow("remove") << true;
    }
    void writesGoPastTheRead()
    {
        QFETCH(bool, removes);
        QVERIFY(m_store->store(m_item, "before").isSuccess());
        QVERIFY(m_store->store(m_other, "untouched").isSuccess());
        KeychainReadAhead readAhead(m_store, { m_item, m_item, m_other });
        readAhead.waitForReads();

        const KeychainStatus written = removes ? readAhead.remove(m_item) : readAhead.store(m_item, "after");
        QVERIFY(written.isSuccess());
        QCOMPARE(stored(m_item), removes ? QByteArray() : QByteArray("after"));

        QByteArray bytes;
        const KeychainStatus read = readAhead.copy(m_item, bytes);
        QCOMPARE(read.kind, removes ? KeychainStatus::Kind::itemNotFound : KeychainStatus::Kind::success);
        if (!removes)
            QCOMPARE(bytes, QByteArray("after"));
        // The other item is still handed out from the read.
        QVERIFY(m_store->store(m_other, "changed").isSuccess());
        QVERIFY(readAhead.copy(m_other, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("untouched"));
    }

    // A copy asked for while the read runs waits for it rather than reading twice.
    void copyDuringTheReadWaitsForIt()
    {
        QVERIFY(m_store->store(m_item, "first").isSuccess());
        QVERIFY(m_store->store(m_other, "second").isSuccess());
        KeychainReadAhead readAhead(m_store, { m_item, m_other });
        QByteArray bytes;
        QVERIFY(readAhead.copy(m_other, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("second"));
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("first"));
    }

    // Nothing is read before begin(): a start that is not the running
    // instance reads nothing. Ending it while it reads stops the read.
    void readsOnlyOnceBegun()
    {
        const auto memory = MemoryKeychainBackend::make();
        memory->put(m_item, "before");
        {
            KeychainReadAhead unused(memory, { m_item, m_other });
        }
        QCOMPARE(memory->calls, QStringList());

        KeychainReadAhead readAhead(memory, { m_item });
        memory->put(m_item, "after");
        readAhead.begin();
        readAhead.waitForReads();
        QCOMPARE(memory->calls, (QStringList { "copy session-user-id" }));
        QByteArray bytes;
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("after"));
    }

    void endsWhileReading()
    {
        QVERIFY(m_store->store(m_item, "first").isSuccess());
        {
            KeychainReadAhead readAhead(m_store, { m_item, m_other, m_item, m_other });
            readAhead.begin();
        }
        QCOMPARE(stored(m_item), QByteArray("first"));
    }

    // A failed read is not an answer: the store is asked again, and its own
    // failure is what the caller sees.
    void failuresAreAskedAgain()
    {
        const auto memory = MemoryKeychainBackend::make();
        memory->put(m_item, "bytes");
        memory->copyFailure = -25308;
        KeychainReadAhead readAhead(memory, { m_item });
        readAhead.waitForReads();
        memory->copyFailure.reset();

        QByteArray bytes;
        QVERIFY(readAhead.copy(m_item, bytes).isSuccess());
        QCOMPARE(bytes, QByteArray("bytes"));
        QCOMPARE(memory->calls, (QStringList { "copy session-user-id", "copy session-user-id" }));
    }
};

QTEST_GUILESS_MAIN(TestKeychainReadAhead)
#include "tst_keychainreadahead.moc"
