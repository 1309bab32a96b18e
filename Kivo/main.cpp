// kivo: the desktop application. Composes the layers: the Linux platform
// services, the one AppState, the desktop services the QML types reach, the
// password prompt, and one QML engine with the application's windows.

#include "Kivo/platform/ConcealedClipboard.h"
#include "Kivo/platform/LaunchWarmUp.h"
#include "Kivo/platform/LinuxPlatformAdapter.h"
#include "Kivo/platform/LinuxSystemLockObserver.h"
#include "Kivo/platform/ProcessDumps.h"
#include "Kivo/platform/SingleInstance.h"
#include "Kivo/platform/TrayIcon.h"
#include "Kivo/qml/AppStateForeign.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/LocalOnlyNetworkAccess.h"
#include "Kivo/qml/PasswordPromptPresenter.h"
#include "Kivo/qml/QmlLoadAhead.h"
#include "Kivo/qml/RootRoute.h"
#include "Kivo/qml/ScenePhase.h"
#include "Kivo/qml/kit/KivoMark.h"
#include "Kivo/qml/windows/MenuBarPanel.h"
#include "Kivo/state/AppState.h"

#include "core/KeychainReadAhead.h"
#include "core/KivoConfiguration.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>
#include <QtPlugin>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

#ifdef KIVO_E2E_PROBE
#include "tests/e2e/probe/E2EProbe.h"
#endif

Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(KivoMark::appIconImage(size)));
    return icon;
}

// One of Main.qml's windows by its property name.
QQuickWindow *applicationWindow(const QQmlApplicationEngine &engine, const char *name)
{
    const QList<QObject *> roots = engine.rootObjects();
    if (roots.isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(roots.first()->property(name).value<QObject *>());
}

QQuickWindow *mainWindow(const QQmlApplicationEngine &engine)
{
    return applicationWindow(engine, "mainWindow");
}

// What this start asks of the running instance: "panel" (`--panel`), "quit"
// (`--quit`), else "show".
QByteArray startCommand(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--quit")))
        return QByteArrayLiteral("quit");
    if (arguments.contains(QStringLiteral("--panel")))
        return QByteArrayLiteral("panel");
    return QByteArrayLiteral("show");
}

// Shows a window in front, un-minimised, opening it again when it was closed.
// Qt 6.4 cannot apply a Wayland activation token handed over by the second
// start, so there the compositor may show the window without focus.
void bringForward(QQuickWindow *window)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void showMainWindow(const QQmlApplicationEngine &engine)
{
    bringForward(mainWindow(engine));
}

// A window of Main.qml made at the first asking: `function` makes it once and
// returns it.
QQuickWindow *windowMadeBy(const QQmlApplicationEngine &engine, const char *function)
{
    QVariant window;
    if (!engine.rootObjects().isEmpty())
        QMetaObject::invokeMethod(engine.rootObjects().first(), function, Q_RETURN_ARG(QVariant, window));
    return qobject_cast<QQuickWindow *>(window.value<QObject *>());
}

void showSettingsWindow(const QQmlApplicationEngine &engine)
{
    bringForward(windowMadeBy(engine, "settingsWindowMade"));
}

// The application icon and the tray icon come once the main window has shown
// its first frame (a launch shows the window first), or after a second when no
// frame comes. Painting the icon's sizes takes a millisecond or two, and the
// windows take the icon when it is set.
void finishAfterFirstFrame(TrayIcon &tray, QQuickWindow *window)
{
    const auto show = [&tray, done = std::make_shared<bool>(false)] {
        if (*done)
            return;
        *done = true;
        QApplication::setWindowIcon(applicationIcon());
        tray.show();
    };
    if (window)
        QObject::connect(window, &QQuickWindow::frameSwapped, &tray, show, Qt::SingleShotConnection);
    QTimer::singleShot(1000, &tray, show);
}

} // namespace

int main(int argc, char **argv)
{
    // Before any secret is read: nothing may dump this process's memory.
    ProcessDumps::forbid();

    // The launch's keychain items are read on a thread of their own while the
    // windows load, and the state takes them from there. The thread connects
    // to the keychain now and reads once this start is the running instance.
    const auto keychain = std::make_shared<KeychainReadAhead>(KeychainBackends::platformDefault().preferred,
        AppState::launchKeychainItems(KivoConfiguration::keychainService()));

    QApplication app(argc, argv);
    QApplication::setApplicationName(KivoConfiguration::appName());
    QApplication::setOrganizationName(KivoConfiguration::appName());
    QApplication::setDesktopFileName(KivoConfiguration::bundleIdentifier());

    // A second start hands its command to the running instance and ends;
    // `--quit` with none running has nothing to do.
    const QByteArray command = startCommand(QCoreApplication::arguments());
    SingleInstance instance(KivoConfiguration::bundleIdentifier(),
        { QByteArrayLiteral("show"), QByteArrayLiteral("panel"), QByteArrayLiteral("quit") });
    if (!instance.claim()) {
        if (instance.forward(command))
            return 0;
        std::fprintf(stderr, "kivo: another instance runs but does not answer: %s\n",
            qPrintable(instance.errorString()));
        return 1;
    }

    if (command == "quit")
        return 0;

    // Only the one instance reads the keychain and warms up the libraries.
    keychain->begin();
    const LaunchWarmUp warmUp;

    // The engine comes first so that the main window's QML compiles on its
    // loader thread while the state is made. It goes before the state (below).
    auto engine = std::make_unique<QQmlApplicationEngine>();
    LocalOnlyNetworkAccess::installInto(*engine);
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QUrl mainQml(QStringLiteral("qrc:/qt/qml/Kivo/Main.qml"));
    QmlLoadAhead::start(*engine, mainQml);

    // Closing the last window hides it; Kivo runs on (and Ctrl+Q quits).
    QApplication::setQuitOnLastWindowClosed(false);

#ifdef KIVO_E2E_PROBE
    E2EProbe probe;
    auto platform = std::make_shared<LinuxPlatformAdapter>(probe.pamConfiguration(), probe.passwordStatus());
#else
    auto platform = std::make_shared<LinuxPlatformAdapter>();
#endif

    // What needs no state is made first: the state's constructor waits for
    // the keychain's first answer, and the buses connect meanwhile.
#ifdef KIVO_E2E_PROBE
    // The tests move the clipboard's clear along with the state's timed waits.
    ConcealedClipboard probeClipboard(probe.sleeper());
    DesktopServices::Parts parts;
    parts.copier = &probeClipboard;
    DesktopServices services(std::move(parts));
#else
    DesktopServices services;
#endif
    PasswordPromptPresenter passwordPrompt(nullptr);
    PasswordPromptPresenter::setInstance(&passwordPrompt);
    platform->setPasswordPrompt(&passwordPrompt);
    const QDBusConnection systemBus = QDBusConnection::systemBus();
    const QDBusConnection sessionBus = QDBusConnection::sessionBus();

    AppStateEnvironment environment;
    environment.platform = platform;
    environment.keychainBackends = KeychainBackends { keychain, keychain };
#ifdef KIVO_E2E_PROBE
    environment.sleeper = probe.sleeper();
#endif
    AppState appState(std::move(environment));
    // Then the screen the launch most likely shows, while the rest is made.
    QmlLoadAhead::start(*engine, RootRoute::screenSource(RootRoute::likelyLaunchScreen(appState)));
    new LinuxSystemLockObserver(&appState, systemBus, sessionBus, &app);
    ScenePhase scenePhase(&appState);
    AppStateForeign::setInstance(&appState);

    // The windows and every object they made go before the state and services they show.
    const auto engineFirst = qScopeGuard([&engine] { engine.reset(); });
    DesktopServices::installInto(*engine);
    engine->load(mainQml);
    if (engine->rootObjects().isEmpty()) {
        platform->setPasswordPrompt(nullptr);
        return 1;
    }

    // The tray panel, from the tray icon, its menu and `kivo --panel`.
    TrayIcon tray;
    MenuBarPanel panel([&engine, &tray] {
        QQuickWindow *window = windowMadeBy(*engine, "trayPanelMade");
        if (window) {
            QObject::connect(window, SIGNAL(openKivoRequested()), &tray, SIGNAL(openKivoRequested()));
            QObject::connect(window, SIGNAL(settingsRequested()), &tray, SIGNAL(settingsRequested()));
            QObject::connect(window, SIGNAL(quitRequested()), &tray, SIGNAL(quitRequested()));
        }
        return window;
    });
    QObject::connect(&tray, &TrayIcon::togglePanelRequested, &panel, &MenuBarPanel::toggle);
    QObject::connect(&tray, &TrayIcon::showCodesRequested, &panel, &MenuBarPanel::open);
    QObject::connect(&tray, &TrayIcon::openKivoRequested, &app, [&engine] { showMainWindow(*engine); });
    QObject::connect(&tray, &TrayIcon::settingsRequested, &app, [&engine] { showSettingsWindow(*engine); });
    QObject::connect(&tray, &TrayIcon::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    finishAfterFirstFrame(tray, mainWindow(*engine));

    QObject::connect(
        &instance, &SingleInstance::commandReceived, &app, [&engine, &panel](const QByteArray &received) {
            if (received == "show")
                showMainWindow(*engine);
            else if (received == "panel")
                panel.open();
            else if (received == "quit")
                QCoreApplication::quit();
        });
    if (command == "panel")
        panel.open();

#ifdef KIVO_E2E_PROBE
    probe.start(&appState, engine.get(), &services);
#endif

    const int status = app.exec();
    platform->setPasswordPrompt(nullptr);
    return status;
}
