/*
 * Checks how keychain operations fail when the Secret Service is absent, locked, restarted or
 * frozen. The test class starts a private dbus-daemon once for the whole run, and the tests that
 * need a keyring start gnome-keyring on it. Each test then talks to a child process through Probe,
 * which writes one command line and reads one answer line. cleanup() stops the keyring after each
 * test, while its folders stay in the temporary directory for the next start.
 */
#include "tests/support/PrivateKeyring.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <signal.h>

// The keychain when the Secret Service cannot serve it: no session bus, a bus
// with no Secret Service, a locked keyring, a service that stops answering.
// Every case must end promptly in `unhandled` (code 0 of KeychainError::Code)
// with the service's code and message, never "not found" and never a prompt.
// The operations run in keychain_probe on a private bus of this test.
namespace {

// Longest a probe may take for one answer before the test calls it hung; the
// probe's own call timeout is far below it.
constexpr int answerLimitMs = 20000;
// Handed to the probe as its first argument. At 1000 against 20000 it leaves ask() ample room to
// receive a timeout error, so a slow answer and a hung probe stay distinguishable.
constexpr int probeTimeoutMs = 1000;
// These are prefixes of an answer line: the KeychainError code, then the service's own code, then
// the message. The trailing space matters, as without it "error 0 2" would also match "error 0 24
// ".
const QString lockedAnswer = QStringLiteral("error 0 2 ");
const QString timedOutAnswer = QStringLiteral("error 0 24 ");

// Keeps one child process alive across several questions, so a test can change the service's state
// between two commands to the same process.
class Probe
{
public:
    explicit Probe(const QString &busAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The environment has to be complete before start(), because the child gets its copy then.
        // Without the display variables it has no screen to show a prompt on.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        m_process.setProcessEnvironment(environment);
        // The probe's error output goes straight to the test's own, so log lines there cannot be
        // taken for answers.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(KIVO_KEYCHAIN_PROBE, { QString::number(probeTimeoutMs), "app.kivo.test.outage" });
    }

    ~Probe()
    {
        // Closing the input gives the probe end-of-file as its cue to exit. If it is still running
        // after the limit it is killed, and the last wait collects it before the QProcess is
        // destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(answerLimitMs))
            m_process.kill();
        m_process.waitForFinished();
    }

    QString ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        QElapsedTimer elapsed;
        elapsed.start();
        // Data may arrive in pieces, so this waits until a whole line is there. Each wait gets
        // only the time left: after 5000 ms, at most another 15000.
        while (!m_process.canReadLine() && elapsed.elapsed() < answerLimitMs)
            m_process.waitForReadyRead(int(answerLimitMs - elapsed.elapsed()));
        // This text begins with neither "ok" nor "error", so it fails the checks in the tests and
        // shows up in their messages.
        if (!m_process.canReadLine())
            return QStringLiteral("no answer: the probe hung");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

} // namespace

class TestSecretServiceOutage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    // Both processes are declared after m_directory and so are destroyed before it, which keeps
    // their socket and folders in place until then.
    QProcess m_bus;
    QProcess m_keyring;

    // The daemon's configuration and the clients both take the address from here, so they agree on
    // the socket.
    QString busAddress() const { return "unix:path=" + m_directory.filePath("bus"); }

    // A session bus without service activation: nothing on it starts by itself.
    void startBus()
    {
        QFile config(m_directory.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(busConfig(busAddress()));
        // Closing flushes the configuration to disk before the daemon reads it.
        config.close();
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With --nofork the daemon stays the process that m_bus controls, so terminate() reaches
        // it. It prints its address once it is listening, and the wait for output below uses that
        // as the sign that clients can connect.
        m_bus.start("dbus-daemon", { "--config-file=" + config.fileName(), "--nofork", "--print-address" });
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(answerLimitMs));
    }

    // Calls a method on the private bus through the gdbus tool. The result is true only for a
    // normal exit with code 0; on a timeout it is false and output is left untouched.
    bool busCall(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess gdbus;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress());
        gdbus.setProcessEnvironment(environment);
        gdbus.start("gdbus", QStringList { "call", "--session" } + arguments);
        if (!gdbus.waitForFinished(answerLimitMs))
            return false;
        if (output)
            *output = gdbus.readAllStandardOutput();
        return gdbus.exitStatus() == QProcess::NormalExit && gdbus.exitCode() == 0;
    }

    // An unlocked gnome-keyring on the private bus, with folders of its own.
    void startKeyring()
    {
        // The folder is the same at each start, so a restarted keyring finds the items saved
        // earlier. mkpath also succeeds for folders that already exist.
        const QString root = m_directory.filePath("keyring");
        for (const char *folder : { "home", "data", "config", "runtime" })
            QVERIFY(QDir().mkpath(root + "/" + folder));
        QVERIFY(QFile::setPermissions(
            root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress());
        environment.insert("HOME", root + "/home");
        environment.insert("XDG_DATA_HOME", root + "/data");
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        environment.insert("XDG_RUNTIME_DIR", root + "/runtime");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setStandardOutputFile(QProcess::nullDevice());
        m_keyring.setStandardErrorFile(QProcess::nullDevice());
        m_keyring.start("gnome-keyring-daemon", { "--foreground", "--unlock", "--components=secrets" });
        QVERIFY(m_keyring.waitForStarted());
        // With --unlock the daemon reads the password from its input up to end-of-file, so the
        // channel must be closed after writing. A later start needs the same password to open the
        // keyring already on disk.
        m_keyring.write("outage-test-password");
        m_keyring.closeWriteChannel();
        // A started process is not yet a reachable service, so this polls until the name has an
        // owner on the bus.
        QTRY_VERIFY_WITH_TIMEOUT(busOwns("org.freedesktop.secrets"), answerLimitMs);
    }

    // gdbus prints (true,) or (false,). A failed call also counts as false, which lets
    // startKeyring() simply keep polling.
    bool busOwns(const QString &name)
    {
        QByteArray answer;
        return busCall({ "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.NameHasOwner", name },
                   &answer)
            && answer.contains("true");
    }

    void lockDefaultKeyring()
    {
        QByteArray alias;
        QVERIFY(busCall({ "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                            "--method", "org.freedesktop.Secret.Service.ReadAlias", "default" },
            &alias));
        // The answer reads (objectpath '/org/freedesktop/secrets/collection/login',)
        const QString path = QString::fromUtf8(alias).section(QLatin1Char('\''), 1, 1);
        // Splitting at the quotes leaves the path as field 1. With no default collection the
        // service answers '/', which fails here before anything is locked.
        QVERIFY2(path.startsWith("/org/freedesktop/secrets/collection/"), alias.constData());
        QVERIFY(busCall({ "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
            "--method", "org.freedesktop.Secret.Service.Lock", "['" + path + "']" }));
    }

    // SIGCONT comes first because silentServiceTimesOut leaves the daemon stopped, and a stopped
    // process does not act on SIGTERM until it continues. Does nothing if no keyring is running,
    // so cleanup() can call it after any test.
    void stopKeyring()
    {
        if (m_keyring.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_keyring.processId()), SIGCONT);
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(5000))
            m_keyring.kill();
        m_keyring.waitForFinished();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        startBus();
    }

    // Runs after failed tests as well. The row "no Secret Service on the bus" depends on no
    // keyring being left over.
    void cleanup() { stopKeyring(); }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void unreachableServiceIsAnError_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("no Secret Service on the bus") << true;
    }

    void unreachableServiceIsAnError()
    {
        QFETCH(bool, withBus);
        // Nothing ever listens on no-such-bus, so in that row the connection itself fails; in the
        // other the bus works but nobody owns the service's name.
        Probe probe(withBus ? busAddress() : "unix:path=" + m_directory.filePath("no-such-bus"));
        const QString read = probe.ask("read session-user-id");
        QVERIFY2(read.startsWith("error 0 "), qPrintable(read));
        QVERIFY2(read.contains("Keychain error "), qPrintable(read));
        const QString save = probe.ask("save session-user-id user-1");
        QVERIFY2(save.startsWith("error 0 "), qPrintable(save));
        // A delete is expected to answer ok even though no service was reached, unlike a read or a
        // save. The locked and silent cases below expect the same.
        QCOMPARE(probe.ask("delete session-user-id"), "ok");
    }

    void lockedKeyringIsAnError()
    {
        startKeyring();
        Probe probe(busAddress());
        QCOMPARE(probe.ask("save session-email a@example.com"), "ok");
        QCOMPARE(probe.ask("read session-email"), "ok a@example.com");
        // Establishes that a missing item gives error 1 while the keyring is open. After locking,
        // the same read must give the locked error, because nothing can then be said about whether
        // the item exists.
        QVERIFY2(probe.ask("read session-user-id").startsWith("error 1 "), "missing while unlocked");
        QCOMPARE(probe.ask("read-together session-email session-user-id"), "ok a@example.com; missing");

        lockDefaultKeyring();
        for (const QString command :
            { "read session-email", "read session-user-id", "save session-email b@example.com" }) {
            const QString answer = probe.ask(command);
            QVERIFY2(answer.startsWith(lockedAnswer), qPrintable(command + " -> " + answer));
        }
        // Read together, the present item and the missing one fail alike.
        QCOMPARE(probe.ask("read-together session-email session-user-id"), "error 2; error 2");
        QCOMPARE(probe.ask("delete session-email"), "ok");
    }

    void restartedServiceIsFoundAgain()
    {
        startKeyring();
        Probe probe(busAddress());
        QCOMPARE(probe.ask("save session-email a@example.com"), "ok");
        stopKeyring();
        const QString whileDown = probe.ask("read session-email");
        QVERIFY2(whileDown.startsWith("error 0 "), qPrintable(whileDown));
        startKeyring();
        // The same probe must reach the new daemon, without keeping to the one that went away, and
        // find the item saved before the restart.
        QCOMPARE(probe.ask("read session-email"), "ok a@example.com");
        QCOMPARE(probe.ask("save session-email b@example.com"), "ok");
    }

    void silentServiceTimesOut()
    {
        startKeyring();
        Probe probe(busAddress());
        QCOMPARE(probe.ask("save session-email a@example.com"), "ok");
        // A stopped daemon keeps its connection and its bus name, so calls are delivered but never
        // answered. That leads to the timeout error and not to the one for an absent service.
        QCOMPARE(::kill(pid_t(m_keyring.processId()), SIGSTOP), 0);
        for (const QString command : { "read session-email", "save session-email b@example.com" }) {
            const QString answer = probe.ask(command);
            QVERIFY2(answer.startsWith(timedOutAnswer), qPrintable(command + " -> " + answer));
        }
        QCOMPARE(probe.ask("delete session-email"), "ok");
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceOutage)
#include "tst_secretserviceoutage.moc"
