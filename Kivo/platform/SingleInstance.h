#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// Keeps Kivo to one running instance per user and application id. The first
// start holds a lock file and listens on a local socket beside it; a later
// start finds the lock held, sends one command to the first and exits.
//
// Both live in the user's runtime folder ($XDG_RUNTIME_DIR), named after the
// application id, so only the user can reach them. Only the lock's holder ever
// removes a socket left behind by a crash.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `acceptedCommands`: the commands the first instance acts on; it drops
    // anything else a client sends.
    SingleInstance(
        const QString &applicationID, QSet<QByteArray> acceptedCommands, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's full path; the lock file adds ".lock".
    static QString socketPath(const QString &applicationID);

    // True when this process is now the one instance and listens for commands.
    bool claim();
    // From a later start: hands `command` to the running instance, trying for
    // `patience` while the first one may still be coming up (it takes the lock
    // before it listens). False when none answered.
    bool forward(const QByteArray &command, int patienceMilliseconds = 5000);

    QString errorString() const { return m_errorString; }

signals:
    void commandReceived(const QByteArray &command);

private:
    void readCommand(class QLocalSocket *socket);

    const QString m_path;
    const QSet<QByteArray> m_acceptedCommands;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QString m_errorString;
};
