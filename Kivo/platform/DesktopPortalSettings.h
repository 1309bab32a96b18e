#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

// The desktop portal's settings (org.freedesktop.portal.Settings) on the
// session bus: reads a key without blocking, with Read where the portal has no
// ReadOne, and reports every change the portal announces. Values arrive
// unwrapped from the variants the portal puts around them.
class DesktopPortalSettings : public QObject
{
    Q_OBJECT

public:
    explicit DesktopPortalSettings(QObject *parent = nullptr);

    // Whether there is a session bus to ask; without one nothing is reported.
    bool isConnected() const { return m_connected; }

    // Asks for one key; `valueRead` or `readFailed` follows.
    void read(const QString &nameSpace, const QString &key);

    // A value held in one or more D-Bus variants (older portals' Read adds one).
    static QVariant unwrap(QVariant value);

signals:
    void valueRead(const QString &nameSpace, const QString &key, const QVariant &value);
    void readFailed(const QString &nameSpace, const QString &key);
    void valueChanged(const QString &nameSpace, const QString &key, const QVariant &value);

private slots:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key, bool useReadOne);

    bool m_connected = false;
};
