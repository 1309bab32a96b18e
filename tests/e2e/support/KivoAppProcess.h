#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

class E2ESession;

// One run of kivo-e2e in a session: starts it, asks its probe what it shows,
// drives it with xdotool like a person would, and leaves screenshots.
//
// Waits poll the probe until the application shows what is expected (the
// application's own timed waits run on its manual sleeper: advance()).
class KivoAppProcess
{
public:
    // `name` prefixes this run's screenshots ("e2e-<name>-<step>-light.png").
    KivoAppProcess(E2ESession &session, QString name);
    ~KivoAppProcess();
    KivoAppProcess(const KivoAppProcess &) = delete;
    KivoAppProcess &operator=(const KivoAppProcess &) = delete;

    // An environment variable for the next start ("QT_SCALE_FACTOR").
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }
    // Starts kivo-e2e and waits until its probe answers.
    bool start(const QStringList &arguments = {});
    // The two halves of start(), for starting several at once.
    bool launch(const QStringList &arguments = {});
    bool waitUntilReady(int timeoutMilliseconds = 30000);
    // Starts it and waits for it to end (a second start); its exit code, or -1.
    int runToExit(const QStringList &arguments = {}, int timeoutMilliseconds = 20000);
    bool isRunning() const;
    // Quits it with Ctrl+Q, or with `kivo --quit` when no Kivo window has the
    // keyboard, and waits; ends its process group when it does not end.
    bool quit();
    bool waitForExit(int timeoutMilliseconds = 10000);
    int exitCode() const;
    QByteArray standardError() const;
    qint64 processId() const;

    // The probe (see tests/e2e/probe/E2EProbe.h); an empty object when it did not answer.
    QJsonObject query(const QJsonObject &request) const;
    QJsonObject state() const;
    QString route() const;
    // Polls until `predicate(state())` holds; false after the time-out.
    bool waitForState(
        const std::function<bool(const QJsonObject &)> &predicate, int timeoutMilliseconds = 20000) const;
    bool waitForRoute(const QString &route, int timeoutMilliseconds = 20000) const;
    // A top-level window by objectName (or title), from state().
    QJsonObject window(const QString &name) const;
    bool waitForWindow(const QString &name, bool visible = true, int timeoutMilliseconds = 10000) const;
    // Until the window has the keyboard: the window manager gives it after a
    // click in its own time, and keys sent before then go elsewhere.
    bool waitForActiveWindow(const QString &name, int timeoutMilliseconds = 10000) const;
    // A shown item by objectName: found, x, y, width, height (screen), enabled,
    // focused, text (a notice's message) and, for a field, masked.
    QJsonObject item(const QString &objectName) const;
    bool waitForItem(const QString &objectName, int timeoutMilliseconds = 10000) const;
    // The item's screen rectangle once it holds still (a window the window
    // manager is still placing, or a layout still settling, moves it), or an
    // empty one when the item does not show.
    QRect settledRect(const QString &objectName, int timeoutMilliseconds = 10000) const;

    // Input, through xdotool on the session's display.
    bool click(const QString &objectName);
    bool clickAt(const QPoint &point);
    bool typeText(const QString &text);
    // An X keysym or a combination: "Return", "Escape", "ctrl+q".
    bool pressKey(const QString &keys);

    // Moves the application's sleeper (its timed waits) forward.
    void advance(double seconds);
    void setLockOn();
    // Runs an object's invokable method by objectName, shown or not: what a
    // control would do that the user cannot reach.
    bool call(const QString &objectName, const QString &method);

    // `window` light and dark into build/screenshots; the paths written.
    QStringList screenshot(const QString &step, const QString &window = QStringLiteral("mainWindow"));
    // The whole screen as the display server shows it (X11).
    QString screenshotScreen(const QString &step);

    QString errorString() const { return m_errorString; }

private:
    bool tool(const QStringList &arguments);
    // Ends the process group of the last start: SIGTERM, then SIGKILL.
    void end();

    E2ESession &m_session;
    QString m_name;
    QString m_probePath;
    std::unique_ptr<QProcess> m_process;
    // The process group the last start leads; 0 once ended.
    pid_t m_group = 0;
    QProcessEnvironment m_environment;
    mutable QString m_errorString;
};
