/*
 * Answers test commands from inside the running application, on its own thread and event loop.
 * start() keeps pointers to the application's objects and opens a local socket; each complete line
 * that arrives is parsed, passed to handle(), and answered with one line of JSON before the next
 * is read. Handlers return either their data, an empty object, or failure(), and the socket code
 * adds the success flag where none is set. The manual sleeper exists from construction, so it can
 * be handed to the application before start() is called. Picture loading and screenshots spin
 * nested event loops, so other events run while those commands wait.
 */
#include "tests/e2e/probe/E2EProbe.h"

#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/DesktopServices.h"
#include "Kivo/qml/RootRoute.h"
#include "Kivo/state/AppState.h"
#include "core/KivoClock.h"
#include "tests/Kivo/support/DrawnText.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMetaEnum>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Works only for enums known to the meta-object system. A value without a key gives an empty
// string, since valueToKey() then returns null.
QString enumKey(auto value)
{
    return QString::fromLatin1(QMetaEnum::fromType<decltype(value)>().valueToKey(int(value)));
}

// Hidden windows are included, so callers that want shown ones check isVisible() themselves.
// Top-level windows that are not Qt Quick ones are dropped, as they have no item tree to search.
QList<QQuickWindow *> quickWindows()
{
    QList<QQuickWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            windows << quick;
    }
    return windows;
}

// The object name wins over the title, so a window without an object name can still be asked for
// by its title. Null is accepted because a window may have no transient parent and the application
// may have no focus window.
QString windowName(const QWindow *window)
{
    if (!window)
        return {};
    return window->objectName().isEmpty() ? window->title() : window->objectName();
}

// The shown window of that name, else the first hidden one.
QQuickWindow *windowNamed(const QString &name)
{
    QQuickWindow *hidden = nullptr;
    for (QQuickWindow *window : quickWindows()) {
        if (windowName(window) != name)
            continue;
        if (window->isVisible())
            return window;
        if (!hidden)
            hidden = window;
    }
    return hidden;
}

// Depth first, parent before children, so the outermost match wins. isVisible() on an item already
// takes its ancestors into account, so a hidden item ends the search of its whole branch.
QQuickItem *findVisibleItem(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findVisibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Through the object tree and the item tree, hidden parts too.
QObject *findAnyObject(QObject *object, const QString &name)
{
    if (object->objectName() == name)
        return object;
    for (QObject *child : object->children()) {
        if (QObject *found = findAnyObject(child, name))
            return found;
    }
    // An item's visual parent can differ from its QObject parent, so childItems() may hold items
    // that children() does not. An object in both trees is simply looked at twice.
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findAnyObject(child, name))
                return found;
        }
    }
    return nullptr;
}

QJsonObject rectangle(const QRect &rect)
{
    return { { "x", rect.x() }, { "y", rect.y() }, { "width", rect.width() }, { "height", rect.height() } };
}

// The explicit false matters: a reply without "ok" is sent as a success.
QJsonObject failure(const QString &message)
{
    return { { "ok", false }, { "error", message } };
}

} // namespace

E2EProbe::E2EProbe()
    : m_sleeper(std::make_shared<ManualSleeper>())
{ }

E2EProbe::~E2EProbe() = default;

PamAuthenticator::Configuration E2EProbe::pamConfiguration() const
{
    PamAuthenticator::Configuration configuration;
    configuration.configurationDirectory = qEnvironmentVariable("KIVO_E2E_PAM_DIR");
    return configuration;
}

LinuxPlatformAdapter::PasswordStatusSource E2EProbe::passwordStatus() const
{
    return [] { return AccountPasswordStatus::usable; };
}

// The application waits on the very object that "advance" moves and "state" reports on, so both
// sides see one clock.
std::shared_ptr<Sleeper> E2EProbe::sleeper() const
{
    return m_sleeper;
}

void E2EProbe::start(AppState *state, QQmlApplicationEngine *engine, DesktopServices *services)
{
    m_state = state;
    m_engine = engine;
    m_services = services;
    // Set up before the socket path is checked, so a launch benchmark can run without a socket.
    if (qEnvironmentVariableIsSet("KIVO_E2E_EXIT_AT_ROUTE"))
        exitAtFirstFrameOf(qEnvironmentVariable("KIVO_E2E_EXIT_AT_ROUTE"));
    const QString path = qEnvironmentVariable("KIVO_E2E_PROBE_SOCKET");
    if (path.isEmpty()) {
        std::fprintf(stderr, "kivo-e2e: KIVO_E2E_PROBE_SOCKET is not set\n");
        return;
    }
    // A socket file left by a run that did not end cleanly would make listen() fail with the
    // address in use.
    QLocalServer::removeServer(path);
    // Must come before listen(), which applies the option as it creates the socket. It limits
    // connections to the user running the process.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path)) {
        std::fprintf(stderr, "kivo-e2e: cannot listen on %s: %s\n", qPrintable(path),
            qPrintable(m_server.errorString()));
        return;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting clients, so the queue is emptied.
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One readyRead may bring several requests or part of one. An unfinished line
                // stays in the socket's buffer until its newline arrives. A line that is not a
                // JSON object becomes an empty request, which handle() answers with an unknown
                // command error.
                while (socket->canReadLine()) {
                    const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                    QJsonObject reply = handle(request);
                    // A handler that returns {} is thus answered with {"ok":true}, while the false
                    // from failure() is kept.
                    if (!reply.contains("ok"))
                        reply.insert("ok", true);
                    // Compact JSON holds no line breaks, as those inside strings are escaped, so
                    // the added newline reliably ends the reply.
                    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                }
            });
        }
    });
}

// For the launch benchmark: prints "first-frame" and quits once a frame of the
// main window shows `route`.
void E2EProbe::exitAtFirstFrameOf(const QString &route)
{
    QQuickWindow *window = windowNamed(QStringLiteral("mainWindow"));
    if (!window)
        return;
    // Frames may be swapped on a render thread. With this object as the context, the lambda is
    // queued to the probe's thread, where application state can be read.
    connect(window, &QQuickWindow::frameSwapped, this, [this, route] {
        // Checked after each frame until the route matches. Without an application state there is
        // no "route" key, which reads as an empty string.
        if (describeState().value("route").toString() != route)
            return;
        std::printf("first-frame\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

QJsonObject E2EProbe::handle(const QJsonObject &request)
{
    const QString command = request.value("cmd").toString();
    if (command == "state")
        return describeState();
    if (command == "item")
        return findItem(request.value("name").toString(), request.value("texts").toBool());
    if (command == "grab")
        return grab(request);
    if (command == "screenshots")
        return screenshots(request);
    if (command == "loadPicture")
        return loadPicture(request.value("url").toString());
    if (command == "advance") {
        // A missing or non-numeric "seconds" counts as 0.
        m_sleeper->advance(request.value("seconds").toDouble());
        return {};
    }
    if (command == "appearance") {
        // Anything other than "dark" selects light, a missing value included.
        m_services->preference()->setValue(request.value("value").toString() == "dark"
                ? AppearancePreference::Value::dark
                : AppearancePreference::Value::light);
        return {};
    }
    if (command == "call")
        return call(request.value("object").toString(), request.value("method").toString());
    if (command == "lockOn") {
        if (!m_state)
            return failure("no state");
        // The first two calls go to the protection store, the last to the live state, whose flag
        // "state" reports as lockEnabled.
        m_state->localVaultProtectionStore().setEnabled(true);
        m_state->localVaultProtectionStore().recordUserChoice();
        m_state->setIsLocalVaultProtectionEnabled(true);
        return {};
    }
    return failure(QStringLiteral("unknown command %1").arg(command));
}

QJsonObject E2EProbe::describeState() const
{
    QJsonObject reply;
    if (m_state) {
        // The route is worked out on each request from the removed account, the phase and the
        // unlock requirement, so it cannot lag behind them.
        reply.insert("route",
            enumKey(RootRoute::route(m_state->removedAccountEmail().has_value(), m_state->phase(),
                m_state->isLocalVaultUnlockRequired())));
        reply.insert("phase", enumKey(m_state->phase()));
        reply.insert("unlockRequired", m_state->isLocalVaultUnlockRequired());
        reply.insert("lockEnabled", m_state->isLocalVaultProtectionEnabled());
        reply.insert("busy", m_state->isBusy());
        reply.insert("offline", m_state->isOffline());
        // An absent message and an empty one look the same in the reply.
        reply.insert("errorMessage", m_state->errorMessage().value_or(QString()));
        reply.insert("infoMessage", m_state->infoMessage().value_or(QString()));
        reply.insert("startupErrorMessage", m_state->startupErrorMessage().value_or(QString()));
        reply.insert("removedAccountEmail", m_state->removedAccountEmail().value_or(QString()));
        reply.insert("backupPending", m_state->pendingRecoveryPhraseBackup().has_value());
        reply.insert("entryCount", int(m_state->providers().size()));
    }
    // Whether a core image or a same-user ptrace could read the process.
    reply.insert("dumpable", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    rlimit core {};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        // JSON numbers are doubles, which cannot hold the huge value of RLIM_INFINITY exactly, so
        // "no limit" is sent as -1. A limit of 0 stays 0.
        const auto limit = [](rlim_t value) { return value == RLIM_INFINITY ? -1.0 : double(value); };
        reply.insert(
            "coreLimit", QJsonObject { { "soft", limit(core.rlim_cur) }, { "hard", limit(core.rlim_max) } });
    }
    reply.insert("serverClockOffset", KivoClock::offset());
    reply.insert("sleeperNow", m_sleeper->now());
    reply.insert("sleeperNextWait", m_sleeper->nextWait());
    QJsonArray windows;
    for (QQuickWindow *window : quickWindows()) {
        QJsonObject entry = rectangle(window->geometry());
        entry.insert("name", windowName(window));
        entry.insert("title", window->title());
        entry.insert("visible", window->isVisible());
        entry.insert("exposed", window->isExposed());
        entry.insert("active", window->isActive());
        entry.insert("minimised", bool(window->windowStates() & Qt::WindowMinimized));
        entry.insert("modality", int(window->modality()));
        entry.insert("transientParent", windowName(window->transientParent()));
        // winId() would create the native window if there were none, so it is asked only when a
        // handle exists; otherwise the id is "0". It is sent as text because a large id could lose
        // digits as a JSON number.
        entry.insert("windowId", QString::number(window->handle() ? window->winId() : 0));
        windows.append(entry);
    }
    reply.insert("windows", windows);
    QWindow *focus = QGuiApplication::focusWindow();
    reply.insert("focusWindow", windowName(focus));
    return reply;
}

QJsonObject E2EProbe::findItem(const QString &name, bool withTexts) const
{
    for (QQuickWindow *window : quickWindows()) {
        if (!window->isVisible())
            continue;
        QQuickItem *item = findVisibleItem(window->contentItem(), name);
        if (!item)
            continue;
        // The position is rounded to whole units like the size: an item at x 10.6 with a width of
        // 99.5 is reported as x 11, width 100.
        const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
        QJsonObject reply
            = rectangle(QRect(topLeft.toPoint(), QSize(qRound(item->width()), qRound(item->height()))));
        reply.insert("found", true);
        reply.insert("window", windowName(window));
        reply.insert("enabled", item->isEnabled());
        reply.insert("focused", item->hasActiveFocus());
        // A notice's text is its message.
        QVariant text = item->property("text");
        // An invalid variant means the item has no "text" property at all. An item whose text is
        // empty keeps its empty text and does not fall back to the message.
        if (!text.isValid())
            text = item->property("message");
        if (text.isValid())
            reply.insert("text", text.toString());
        const QVariant checked = item->property("checked");
        if (checked.isValid())
            reply.insert("checked", checked.toBool());
        // Whether a field masks what it holds.
        const QVariant echoMode = item->property("echoMode");
        // 0 is TextInput.Normal, which shows the characters; the other modes hide them at least
        // part of the time.
        if (echoMode.isValid())
            reply.insert("masked", echoMode.toInt() != 0);
        if (withTexts) {
            QJsonArray texts;
            for (const DrawnText::Drawing &drawing : DrawnText::within(item))
                texts.append(QJsonObject { { "text", drawing.text }, { "literal", drawing.literal } });
            reply.insert("texts", texts);
        }
        return reply;
    }
    // Not finding the item is an ordinary answer with "ok" true, so a test can poll for an item to
    // appear or go away.
    return { { "found", false } };
}

QJsonObject E2EProbe::call(const QString &objectName, const QString &method)
{
    for (QQuickWindow *window : quickWindows()) {
        QObject *target = findAnyObject(window, objectName);
        // A window is not an item, so the search from it follows children() alone until it meets
        // one. Starting again at the content item covers the visual tree as well.
        if (!target)
            target = findAnyObject(window->contentItem(), objectName);
        if (!target)
            continue;
        // Only methods callable without arguments match. The first object of that name decides: if
        // it lacks the method, later windows are not tried.
        if (!QMetaObject::invokeMethod(target, method.toLatin1().constData()))
            return failure(QStringLiteral("%1 has no method %2").arg(objectName, method));
        return {};
    }
    return failure(QStringLiteral("no object %1").arg(objectName));
}

// An Image made in the application's engine: how loading `url` ends.
QJsonObject E2EProbe::loadPicture(const QString &url)
{
    QQmlComponent component(m_engine);
    component.setData("import QtQuick\n"
                      "Image {\n"
                      "    signal settled()\n"
                      "    onStatusChanged: if (status === Image.Ready || status === Image.Error) settled()\n"
                      "}\n",
        QUrl());
    const std::unique_ptr<QObject> image(component.create());
    if (!image)
        return failure(component.errorString());
    QEventLoop loop;
    // The signal is declared in the QML text above and has no C++ member pointer, hence the
    // string-based connect.
    connect(image.get(), SIGNAL(settled()), &loop, SLOT(quit()));
    // Caps the wait at ten seconds. A picture still unfinished then is reported as "loading".
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    image->setProperty("source", QUrl(url));
    // 2 is Image.Loading. Some sources finish while the property is being set; settled() has then
    // fired before the loop runs, and waiting for it would last until the timeout.
    if (image->property("status").toInt() == 2)
        loop.exec();
    // In the order of Image.status, 0 to 3, so the status serves as the index.
    static const QStringList names { QStringLiteral("null"), QStringLiteral("ready"),
        QStringLiteral("loading"), QStringLiteral("error") };
    return { { "status", names.value(image->property("status").toInt()) } };
}

QJsonObject E2EProbe::grab(const QJsonObject &request)
{
    const QString path = request.value("path").toString();
    const QString name = request.value("window").toString();
    QImage image;
    if (name.isEmpty()) {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Window id 0 grabs the whole screen. Without a screen the image stays null and ends in
        // the write failure below.
        image = screen ? screen->grabWindow(0).toImage() : QImage();
    } else if (QQuickWindow *window = windowNamed(name)) {
        image = window->grabWindow();
    } else {
        return failure(QStringLiteral("no window %1").arg(name));
    }
    if (image.isNull() || !image.save(path, "PNG"))
        return failure(QStringLiteral("could not write %1").arg(path));
    return { { "path", path } };
}

// `base`-light.png and `base`-dark.png of one window, then the preference back
// to what it was.
void E2EProbe::waitForFrames(QQuickWindow *window, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        QEventLoop loop;
        const auto swapped = connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        // A window that is not exposed may never swap a frame. The timer limits each wait to half
        // a second, so two frames take at most about one second.
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        // An unchanged window draws nothing by itself, so a frame has to be asked for. The
        // connection is already in place, so its swap cannot be missed.
        window->requestUpdate();
        loop.exec();
        disconnect(swapped);
    }
}

QJsonObject E2EProbe::screenshots(const QJsonObject &request)
{
    QQuickWindow *window = windowNamed(request.value("window").toString());
    if (!window)
        return failure("no such window");
    AppearancePreference *preference = m_services->preference();
    // The stored text is kept instead of the light or dark value, so that exactly what was stored
    // can be put back after both pictures.
    const QString previous = preference->storedText();
    const QString base = request.value("base").toString();
    QJsonArray written;
    for (const auto &[value, suffix] : { std::pair { AppearancePreference::Value::light, "-light.png" },
             std::pair { AppearancePreference::Value::dark, "-dark.png" } }) {
        preference->setValue(value);
        // A layered item (the countdown ring) repaints its layer in the frame
        // after a change, as the user sees it: let two frames pass first.
        waitForFrames(window, 2);
        const QString path = base + QString::fromLatin1(suffix);
        if (!window->grabWindow().save(path, "PNG"))
            return failure(QStringLiteral("could not write %1").arg(path));
        written.append(path);
    }
    preference->setStoredText(previous);
    return { { "paths", written } };
}

#if defined(__SANITIZE_ADDRESS__)
// The application shows pictures, and only the slow unwinder gives the whole stacks that
// the suppressions of Qt Quick's image textures match (cmake/lsan.supp). Here, not in the
// tests' environment: the test programs derive keys too, which slow unwinding makes crawl.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime looks this function up by its unmangled name at startup. Options in
    // ASAN_OPTIONS are read afterwards and override these. Up to 40 frames are kept for each
    // allocation.
    return "fast_unwind_on_malloc=0:malloc_context_size=40";
}
#endif
