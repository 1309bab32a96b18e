// Requests that get no reply at all, and how they read: which failure they
// are, whether they count as a connectivity failure, the sentence the user
// sees and whether the quiet entry reload marks the vault offline. The
// computer's own network state comes from a stand-in, so the table holds on
// any machine; one row runs for real in an empty network namespace.
#include "Kivo/state/AppState.h"
#include "Kivo/state/ErrorMessages.h"
#include "Kivo/state/NetworkError.h"
#include "Kivo/state/NetworkReachability.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QNetworkInformation>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

namespace {

using Reachability = NetworkReachability::State;

const QString offlineSentence = QStringLiteral(
    "You're offline or the connection is unstable. Check your internet connection and try again.");
const QString couldNotReach
    = QStringLiteral("Kivo couldn't reach its server. Check your internet connection and try again.");

// The kernel refuses a TCP connection to a multicast address with "network
// unreachable", whatever routes the machine has: a failure Qt has no code for.
const QString noRouteAddress = QStringLiteral("https://224.0.0.1:9");

// Set in the copy of this test that runs inside an empty network namespace.
constexpr char insideEmptyNamespace[] = "KIVO_TEST_IN_EMPTY_NETWORK_NAMESPACE";

class FixedReachability : public NetworkReachability
{
public:
    explicit FixedReachability(State state)
        : m_state(state)
    { }
    State state() const override { return m_state; }

private:
    State m_state;
};

struct Outcome
{
    QString code;
    bool connectivity = false;
    QString sentence;
    bool offline = false;
};

// A loopback address where nothing listens.
QString refusedAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

// Lists a user's entries at `address`, then reloads them quietly as after a
// passphrase unlock; reports how the failure read.
Outcome observe(const QString &address, std::shared_ptr<NetworkReachability> reachability)
{
    TestDevice device;
    device.network.reachability = std::move(reachability);
    BackendEndpoints endpoints;
    endpoints.identityBaseURL = endpoints.secureTokenBaseURL = endpoints.firestoreBaseURL
        = endpoints.functionsBaseURL = address;
    device.useBackend(endpoints);
    AppState state(device.environment());
    const AuthSession stored { QStringLiteral("user-1"), QStringLiteral("a@example.com"),
        QStringLiteral("r") };
    state.setCurrentSession(stored);
    const RefreshedAuthSession session { QStringLiteral("id-token"), stored };

    Outcome outcome;
    try {
        awaitTask(state.listProviderDocuments(session));
        outcome.code = QStringLiteral("no failure");
    } catch (const NetworkError &error) {
        outcome.code = NetworkError::codeName(error.code());
        outcome.connectivity = ErrorMessages::isConnectivityError(std::current_exception());
        outcome.sentence = state.userMessage(std::current_exception());
    } catch (...) {
        outcome.code = QStringLiteral("another failure");
    }
    awaitTask(state.reloadProvidersQuietly(session, QByteArray(32, 'k')));
    outcome.offline = state.isOffline();
    return outcome;
}

} // namespace

class TestNetworkFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failureWithoutReply_data();
    void failureWithoutReply();
    void emptyNetworkNamespaceReadsOffline();
};

void TestNetworkFailures::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestNetworkFailures::failureWithoutReply_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Reachability>("reachability");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("connectivity");
    QTest::addColumn<QString>("sentence");

    const QString noRoute = noRouteAddress;
    QTest::newRow("no route, the computer is offline")
        << noRoute << Reachability::disconnected << "notConnectedToInternet" << true << offlineSentence;
    QTest::newRow("no route, the computer has a network")
        << noRoute << Reachability::connected << "cannotConnectToHost" << true << couldNotReach;
    QTest::newRow("no route, network state unknown")
        << noRoute << Reachability::unknown << "cannotConnectToHost" << true << couldNotReach;
    // A refusal is an answer from the server's machine: never "offline".
    QTest::newRow("refused, the computer is offline")
        << refusedAddress() << Reachability::disconnected << "cannotConnectToHost" << true << couldNotReach;
    QTest::newRow("refused, the computer has a network")
        << refusedAddress() << Reachability::connected << "cannotConnectToHost" << true << couldNotReach;
}

void TestNetworkFailures::failureWithoutReply()
{
    QFETCH(QString, address);
    QFETCH(Reachability, reachability);
    QFETCH(QString, code);
    QFETCH(bool, connectivity);
    QFETCH(QString, sentence);
    const Outcome outcome = observe(address, std::make_shared<FixedReachability>(reachability));
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.connectivity, connectivity);
    QCOMPARE(outcome.sentence, sentence);
    QCOMPARE(outcome.offline, connectivity);
}

void TestNetworkFailures::emptyNetworkNamespaceReadsOffline()
{
    if (qEnvironmentVariableIsSet(insideEmptyNamespace)) {
        // The desktop's own network monitor, in a namespace without any network.
        const Outcome outcome = observe(noRouteAddress, nullptr);
        if (QNetworkInformation::instance()
            && QNetworkInformation::instance()->backendName() == QLatin1String("networkmanager"))
            QSKIP("NetworkManager answers for the host's network, not for this namespace");
        QCOMPARE(outcome.code, QStringLiteral("notConnectedToInternet"));
        QVERIFY(outcome.connectivity);
        QCOMPARE(outcome.sentence, offlineSentence);
        QVERIFY(outcome.offline);
        return;
    }
    if (::geteuid() != 0)
        QSKIP("an empty network namespace needs root here");

    // This test again, on its own, inside `unshare -n`.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(insideEmptyNamespace, QStringLiteral("1"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
            QStringLiteral("emptyNetworkNamespaceReadsOffline") });
    if (!child.waitForStarted())
        QSKIP("unshare is not available");
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    if (errors.contains("unshare failed"))
        QSKIP(qPrintable(QStringLiteral("the kernel refused an empty network namespace: ")
            + QString::fromLocal8Bit(errors).trimmed()));
    if (output.contains("SKIP"))
        QSKIP(qPrintable(QString::fromLocal8Bit(output)));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output + errors);
}

QTEST_GUILESS_MAIN(TestNetworkFailures)
#include "tst_networkfailures.moc"
