#pragma once

#include "Kivo/platform/AccountPasswordProbe.h"
#include "Kivo/platform/LinuxPlatformAdapter.h"
#include "Kivo/platform/PamAuthenticator.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <memory>

class AppState;
class DesktopServices;
class ManualSleeper;
class QQmlApplicationEngine;
class QQuickWindow;
class Sleeper;

// Built into kivo-e2e only: what the end-to-end tests read of the running
// application, on a local socket named by $KIVO_E2E_PROBE_SOCKET.
//
// One JSON object per line in, one per line out. Reading: "state" (route,
// phase, messages, windows, the process's dumpable flag and core limit),
// "item" (an item's screen rectangle by objectName; with "texts", whether each
// text in it is drawn literally), "grab" (PNG of a window or the screen;
// "screenshots" writes a window light and dark), "loadPicture" (how an Image
// in the application's engine ends loading an address). Setting up: "lockOn"
// (the local lock on, as if chosen), "advance" (moves the state's sleeper),
// "appearance". "call" runs an object's invokable method by objectName, shown
// or not: what a hidden control would do.
//
// It also hands the application the tests' PAM service folder
// ($KIVO_E2E_PAM_DIR), a fixed "usable" password status (the tests may run as
// root, whose own password is locked) and the manual sleeper.
class E2EProbe : public QObject
{
    Q_OBJECT

public:
    E2EProbe();
    ~E2EProbe() override;

    PamAuthenticator::Configuration pamConfiguration() const;
    LinuxPlatformAdapter::PasswordStatusSource passwordStatus() const;
    std::shared_ptr<Sleeper> sleeper() const;

    void start(AppState *state, QQmlApplicationEngine *engine, DesktopServices *services);

private:
    void exitAtFirstFrameOf(const QString &route);
    QJsonObject handle(const QJsonObject &request);
    QJsonObject describeState() const;
    QJsonObject findItem(const QString &name, bool withTexts) const;
    QJsonObject call(const QString &objectName, const QString &method);
    QJsonObject loadPicture(const QString &url);
    QJsonObject grab(const QJsonObject &request);
    QJsonObject screenshots(const QJsonObject &request);
    static void waitForFrames(QQuickWindow *window, int frames);

    std::shared_ptr<ManualSleeper> m_sleeper;
    QPointer<AppState> m_state;
    QQmlApplicationEngine *m_engine = nullptr;
    DesktopServices *m_services = nullptr;
    QLocalServer m_server;
};
