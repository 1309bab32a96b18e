/*
 * Pairs up SingleInstance objects inside one process and checks which of them may claim an id,
 * what reaches the first one's commandReceived and how the socket file is protected. Before each
 * test init points XDG_RUNTIME_DIR at a folder of the test's own, and uniqueID supplies ids not
 * used before, so no running application or earlier row is met. A claim has to come before
 * anything is sent. The sender then works on another thread while the test's event loop serves the
 * first instance.
 */
#include "Kivo/platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

// One instance per application id: a later start reaches the first through
// the socket, and the first acts only on the commands it knows.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void forwarding_data();
    void forwarding();
    void secondClaimFails();
    void holderReplacesAStaleSocket();
    void socketIsTheUsersAlone();
    void noOneAnswers();

private:
    // Each call gives a new id, test.kivo.1 first, so a test that needs two objects on one id has
    // to keep the result.
    QString uniqueID() { return QStringLiteral("test.kivo.%1").arg(++m_counter); }
    QTemporaryDir m_runtime;
    int m_counter = 0;
};

void TestSingleInstance::init()
{
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestSingleInstance::forwarding_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("show") << QByteArray("show") << QByteArray("show");
    QTest::newRow("unknown command dropped") << QByteArray("quit") << QByteArray();
    QTest::newRow("a prefix of a command is not it") << QByteArray("sho") << QByteArray();
    QTest::newRow("overlong input dropped") << QByteArray(4096, 'x') << QByteArray();
    QTest::newRow("a command with trailing words is not it") << QByteArray("show now") << QByteArray();
}

void TestSingleInstance::forwarding()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, received);
    const QString id = uniqueID();
    SingleInstance first(id, { QByteArrayLiteral("show") });
    QVERIFY(first.claim());
    QSignalSpy commands(&first, &SingleInstance::commandReceived);

    // The second start blocks while it talks, as it does before its event loop.
    auto second = QtConcurrent::run([id, sent] {
        SingleInstance later(id, { QByteArrayLiteral("show") });
        // Forwards only if the claim failed, so a true result proves both that the id was taken
        // and that the command was delivered.
        return !later.claim() && later.forward(sent);
    });
    // Polling runs the event loop in which the first instance answers. Sending from this thread
    // would block that loop.
    QTRY_VERIFY(second.isFinished());
    if (received.isEmpty()) {
        // A signal that must not come can't be waited for, so a late one gets 50 ms to show
        // itself.
        QTest::qWait(50);
        QCOMPARE(commands.count(), 0);
    } else {
        QVERIFY(second.result());
        QTRY_COMPARE(commands.count(), 1);
        QCOMPARE(commands.first().at(0).toByteArray(), received);
    }
}

void TestSingleInstance::secondClaimFails()
{
    const QString id = uniqueID();
    SingleInstance first(id, {});
    QVERIFY(first.claim());
    SingleInstance second(id, {});
    QVERIFY(!second.claim());
    // The claim is held per id: another id is free while the first is still taken.
    SingleInstance other(uniqueID(), {});
    QVERIFY(other.claim());
}

// A crash leaves the socket file behind; the next holder of the lock listens anew.
void TestSingleInstance::holderReplacesAStaleSocket()
{
    const QString id = uniqueID();
    const QString path = SingleInstance::socketPath(id);
    QCOMPARE(QFileInfo(path).path(), m_runtime.path());
    {
        // An ordinary file is enough, as anything at that path keeps a new socket from being bound
        // there.
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance first(id, { QByteArrayLiteral("show") });
    QVERIFY(first.claim());
    QSignalSpy commands(&first, &SingleInstance::commandReceived);
    // The sender knows no commands and makes no claim; the receiver's list decides what is
    // accepted.
    auto second = QtConcurrent::run([id] { return SingleInstance(id, {}).forward("show"); });
    QTRY_COMPARE(commands.count(), 1);
    QVERIFY(second.result());
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    const QString id = uniqueID();
    SingleInstance first(id, {});
    QVERIFY(first.claim());
    const QFile::Permissions permissions = QFileInfo(SingleInstance::socketPath(id)).permissions();
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
}

void TestSingleInstance::noOneAnswers()
{
    SingleInstance later(uniqueID(), {});
    // Nobody has claimed this new id, so forwarding has to fail and leave an error text.
    QVERIFY(!later.forward("show", 0));
    QVERIFY(!later.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
