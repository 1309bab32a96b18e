/*
 * Runs a session bus and a gnome-keyring daemon in a temporary folder, which gives tests a Secret
 * Service apart from the user's own. start() has to succeed first: it brings up the bus, then the
 * keyring on it, and polls until a default collection exists. After that, locking, unlocking and
 * reading the state each look the collection up again over short-lived connections. They share the
 * bus address, derived from the folder, and one fixed password.
 */
#include "tests/support/PrivateKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

namespace {

// The limit holds for each wait separately (bus start, password write, polling, each D-Bus call),
// so start() as a whole can take longer than 20 seconds.
constexpr int answerLimitMs = 20000;
// The daemon gets these bytes at start and unlock() sends them again, so both must use the same
// value.
const QByteArray keyringPassword = "private-keyring-password";
const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// One private connection per call, so any thread may use it.
class BusConnection
{
public:
    // Qt keeps connections by name and would hand back an existing one for a repeated name, hence
    // the fresh UUID.
    explicit BusConnection(const QString &address)
        : m_name(QStringLiteral("kivo-test-keyring-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_connection(QDBusConnection::connectToBus(address, m_name))
    { }
    // Qt's own registry also holds the connection, so destroying m_connection alone would leave it
    // open.
    ~BusConnection() { QDBusConnection::disconnectFromBus(m_name); }

    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
        const QList<QVariant> &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(secrets, path, interface, method);
        message.setArguments(arguments);
        // Blocks until the answer. A timeout or a refused call comes back as an error message, so
        // callers check the type before reading arguments.
        return m_connection.call(message, QDBus::Block, answerLimitMs);
    }
    bool isConnected() const { return m_connection.isConnected(); }

private:
    // Declared before m_connection, whose initialiser reads it: members are initialised in
    // declaration order.
    QString m_name;
    QDBusConnection m_connection;
};

} // namespace

// The address goes into the XML unescaped, so it must not contain characters such as "&" or "<".
// The policy lets a client own any name, which the keyring needs to claim org.freedesktop.secrets.
QByteArray busConfig(const QString &address)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>"
        + address.toUtf8()
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

PrivateKeyring::PrivateKeyring() = default;

// Stops the keyring before the bus it is connected to. Each process gets five seconds to end after
// SIGTERM and is then killed; the last wait returns at once if it has already finished.
PrivateKeyring::~PrivateKeyring()
{
    for (QProcess *process : { &m_keyring, &m_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished();
    }
}

QString PrivateKeyring::busAddress() const
{
    return QStringLiteral("unix:path=") + m_directory.filePath(QStringLiteral("bus"));
}

bool PrivateKeyring::start()
{
    if (!m_directory.isValid()) {
        m_errorString = QStringLiteral("no temporary folder");
        return false;
    }
    QFile config(m_directory.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_errorString = config.errorString();
        return false;
    }
    config.write(busConfig(busAddress()));
    // Closed before the launch so that dbus-daemon reads the complete configuration.
    config.close();
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --nofork keeps the daemon as our direct child, which the destructor can then stop. The
    // printed address is the first output and serves as the sign that the bus is up.
    m_bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
            QStringLiteral("--print-address") });
    if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(answerLimitMs)) {
        m_errorString = QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
        return false;
    }

    const QString root = m_directory.filePath(QStringLiteral("keyring"));
    for (const char *folder : { "home", "data", "config", "runtime" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    // The XDG rules ask for a runtime folder that only its owner can use, mode 0700.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The daemon inherits the rest of the environment, but its bus and its folders must be ours:
    // otherwise it would join the user's session and work on the user's keyring files.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress());
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    // With a display the keyring would show a real prompt and wait for it.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    m_keyring.setStandardErrorFile(QProcess::nullDevice());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets") });
    if (!m_keyring.waitForStarted()) {
        m_errorString = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        return false;
    }
    // Written out now: nothing here runs an event loop that would do it later.
    m_keyring.write(keyringPassword);
    m_keyring.waitForBytesWritten(answerLimitMs);
    // With --unlock the daemon reads the password from standard input up to its end, so closing
    // the channel is what lets it go on. A trailing newline would count as part of the password.
    m_keyring.closeWriteChannel();

    const QDeadlineTimer deadline(answerLimitMs);
    // A started process does not yet answer on the bus, so failed lookups are expected here and
    // tried again every 50 ms.
    while (!deadline.hasExpired()) {
        if (!defaultCollectionPath().isEmpty())
            return true;
        QThread::msleep(50);
    }
    m_errorString = QStringLiteral("the Secret Service did not answer");
    return false;
}

// Empty when the bus cannot be reached, the call fails or no default collection exists; the Secret
// Service reports the last case as the path "/".
QString PrivateKeyring::defaultCollectionPath()
{
    BusConnection bus(busAddress());
    if (!bus.isConnected())
        return {};
    const QDBusMessage reply
        = bus.call(servicePath, serviceInterface, QStringLiteral("ReadAlias"), { QStringLiteral("default") });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

bool PrivateKeyring::lock()
{
    const QString collection = defaultCollectionPath();
    if (collection.isEmpty())
        return false;
    BusConnection bus(busAddress());
    const QDBusMessage reply = bus.call(servicePath, serviceInterface, QStringLiteral("Lock"),
        { QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(collection) }) });
    // A reply only shows that the request was taken, as the service may lock nothing and name a
    // prompt instead. The state is therefore read back.
    return reply.type() == QDBusMessage::ReplyMessage && isLocked();
}

bool PrivateKeyring::unlock()
{
    const QString collection = defaultCollectionPath();
    if (collection.isEmpty())
        return false;
    BusConnection bus(busAddress());
    // gnome-keyring takes the password over a session of the calling connection.
    const QDBusMessage opened = bus.call(servicePath, serviceInterface, QStringLiteral("OpenSession"),
        { QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())) });
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    // OpenSession returns the algorithm's output first and the session path second, hence index 1.
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusArgument secret;
    secret.beginStructure();
    // The Secret Service's secret structure, in its fixed order: session, parameters, value,
    // content type. The parameters stay empty because a "plain" session does not encrypt the
    // value.
    secret << session << QByteArray() << keyringPassword << QStringLiteral("text/plain");
    secret.endStructure();
    // This interface is gnome-keyring's own. It takes the password in the call, where the standard
    // Unlock may answer with a prompt that nobody here could fill in.
    const QDBusMessage reply
        = bus.call(servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
            QStringLiteral("UnlockWithMasterPassword"),
            { QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(secret) });
    return reply.type() == QDBusMessage::ReplyMessage && !isLocked();
}

// False also covers a state that could not be read, so only true is a definite answer.
bool PrivateKeyring::isLocked()
{
    const QString collection = defaultCollectionPath();
    BusConnection bus(busAddress());
    const QDBusMessage reply
        = bus.call(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked") });
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Properties.Get wraps the value in a D-Bus variant, so it is unwrapped before the conversion
    // to bool.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}
