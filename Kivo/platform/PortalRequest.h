#pragma once

#include "Kivo/async/Suspension.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

// One request of the desktop portal: waits for its Response signal, heard only
// from the portal's current owner, on the request's object path.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        uint code = 2;
        QVariantMap results;
    };

    PortalRequest(QDBusConnection bus, QString path);
    ~PortalRequest() override;

    QString path() const { return m_path; }
    // Listens on the path the portal handed back instead, when it differs
    // (portals older than handle tokens choose their own).
    void moveTo(const QString &path);
    // Asks the portal to drop the request (the task waiting for it was cancelled).
    void close();

    Suspension<Response>::Ptr response() const { return m_response; }

private slots:
    void onResponse(uint code, const QVariantMap &results);

private:
    void subscribe();
    void unsubscribe();

    QDBusConnection m_bus;
    QString m_path;
    Suspension<Response>::Ptr m_response = Suspension<Response>::create();
};
