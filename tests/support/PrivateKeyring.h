#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The configuration of a private session bus listening at address: no service
// activation, so nothing on it starts by itself, and anyone may own any name.
QByteArray busConfig(const QString &address);

// A session bus of its own with an unlocked gnome-keyring serving the Secret
// Service, for tests that lock the keyring while the shared test session's
// keyring keeps serving the other tests. Nothing on this bus starts by itself
// and neither process sees a display, so an unlock prompt finds no prompter
// and is dismissed at once: it never waits for anyone.
class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Starts the bus and the keyring and waits until the Secret Service answers.
    bool start();
    QString errorString() const { return m_errorString; }
    // For DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const;

    // Locks the default collection through the Secret Service's Lock.
    bool lock();
    // Unlocks it with the keyring's password, as the user typing it into the
    // desktop's prompt would. Safe to call from any thread.
    bool unlock();
    bool isLocked();

private:
    QString defaultCollectionPath();

    QTemporaryDir m_directory;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_errorString;
};
