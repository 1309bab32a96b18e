#include "Kivo/platform/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {
// A command is one short line; anything longer is not ours.
constexpr qint64 maximumCommandLength = 64;
} // namespace

SingleInstance::SingleInstance(
    const QString &applicationID, QSet<QByteArray> acceptedCommands, QObject *parent)
    : QObject(parent)
    , m_path(socketPath(applicationID))
    , m_acceptedCommands(std::move(acceptedCommands))
    , m_lock(m_path + QStringLiteral(".lock"))
{
    // A lock whose holder is gone is stale whatever its age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath(const QString &applicationID)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(applicationID);
}

bool SingleInstance::claim()
{
    if (!m_lock.tryLock(0)) {
        m_errorString = QStringLiteral("another instance holds %1").arg(m_lock.fileName());
        return false;
    }
    // Holding the lock, any socket file left there belongs to a dead instance.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Still the one instance: the lock says so; a second start then finds
        // no one to talk to and says that.
        m_errorString = m_server->errorString();
        return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommand(socket); });
            if (socket->bytesAvailable() > 0)
                readCommand(socket);
        }
    });
    return true;
}

void SingleInstance::readCommand(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumCommandLength)
            socket->abort();
        return;
    }
    const QByteArray command = socket->readLine(maximumCommandLength + 1).trimmed();
    socket->disconnectFromServer();
    if (m_acceptedCommands.contains(command))
        emit commandReceived(command);
}

bool SingleInstance::forward(const QByteArray &command, int patienceMilliseconds)
{
    QElapsedTimer patience;
    patience.start();
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(m_path);
        if (socket.waitForConnected(std::clamp(patienceMilliseconds, 1, 500)))
            break;
        if (patience.elapsed() >= patienceMilliseconds) {
            m_errorString = socket.errorString();
            return false;
        }
        // The first instance holds the lock but may not listen yet.
        QThread::msleep(100);
    }
    socket.write(command + '\n');
    if (!socket.waitForBytesWritten(2000)) {
        m_errorString = socket.errorString();
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}
