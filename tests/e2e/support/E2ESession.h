#pragma once

#include "tests/support/BackendProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The desktop one end-to-end test runs on: a display server of its own (Xvfb
// with openbox, or a headless weston), a real kivo-backend, and the folders,
// application id and PAM service of one Kivo "user". The application started
// in it (KivoAppProcess) sees only these.
class E2ESession
{
public:
    enum class Display
    {
        x11,
        wayland
    };

    // The password the tests' PAM service accepts as the user's own.
    static QString userPassword() { return QStringLiteral("kivo-e2e-password"); }

    explicit E2ESession(Display display = Display::x11);
    ~E2ESession();
    E2ESession(const E2ESession &) = delete;
    E2ESession &operator=(const E2ESession &) = delete;

    // The X11 screen's size in pixels, before start(); 1280 × 800 unless set.
    void setScreenSize(QSize size) { m_screenSize = size; }
    // Starts the display, its window manager and the backend.
    bool start();
    QString errorString() const { return m_errorString; }

    Display display() const { return m_display; }
    // ":N" under X11, the socket name under Wayland.
    QString displayName() const { return m_displayName; }
    BackendProcess &backend() { return m_backend; }
    QString bundleID() const { return m_bundleID; }
    QString runtimeDirectory() const;
    QString dataDirectory() const;
    QString configDirectory() const;

    // What the application is started with.
    QProcessEnvironment applicationEnvironment() const;
    // Runs an X11 or Wayland tool against this display; its standard output.
    bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
        int timeoutMilliseconds = 10000) const;

    // build/screenshots, made when missing.
    static QString screenshotDirectory();

private:
    bool startX11();
    bool startWayland();
    bool writePamService();

    Display m_display;
    QTemporaryDir m_root;
    BackendProcess m_backend;
    QString m_bundleID;
    QString m_displayName;
    QSize m_screenSize { 1280, 800 };
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_errorString;
};
