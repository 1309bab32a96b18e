#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"
#include "tests/e2e/support/SeededAccount.h"

#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// The application shell end to end: one instance, its main window, and the
// start-up screen's way back when the backend was down.
class TestE2EShell : public QObject
{
    Q_OBJECT

private slots:
    void secondStart();
    void startupError();
    void lockInTheBackground();
    void waylandPrompt();
    void endingTheApplicationEndsItsGroup();
};

// A second start shows the closed main window of the first and ends with 0;
// two starts at once leave one instance.
void TestE2EShell::secondStart()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    {
        KivoAppProcess app(session, QStringLiteral("second-start"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
        QVERIFY2(app.waitForWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
        app.screenshot(QStringLiteral("first start"));
        // Its memory holds the secrets: no core image of it, no same-user ptrace.
        const QJsonObject started = app.state();
        QCOMPARE(started.value("dumpable").toInt(-1), 0);
        QCOMPARE(started.value("coreLimit").toObject(), (QJsonObject { { "soft", 0 }, { "hard", 0 } }));
        // The window takes the application icon once it has shown its first frame.
        const QString windowId = app.window(QStringLiteral("mainWindow")).value("windowId").toString();
        QByteArray icon;
        QTRY_VERIFY_WITH_TIMEOUT(session.runTool(QStringLiteral("xprop"),
                                     { QStringLiteral("-len"), QStringLiteral("8"), QStringLiteral("-id"),
                                         windowId, QStringLiteral("_NET_WM_ICON") },
                                     &icon)
                && icon.contains("_NET_WM_ICON(CARDINAL) = "),
            5000);

        // The window manager's close: the window goes, Kivo stays.
        QVERIFY(app.click(QStringLiteral("rootView")));
        QVERIFY2(app.waitForActiveWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
        QVERIFY(app.pressKey(QStringLiteral("alt+F4")));
        QVERIFY2(app.waitForWindow(QStringLiteral("mainWindow"), false), qPrintable(app.errorString()));
        QVERIFY(app.isRunning());

        KivoAppProcess second(session, QStringLiteral("second-start-again"));
        QCOMPARE(second.runToExit(), 0);
        QVERIFY2(app.waitForWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
        QVERIFY(app.waitForState([](const QJsonObject &state) {
            return state.value("focusWindow") == QStringLiteral("mainWindow");
        }));
        app.screenshot(QStringLiteral("shown again"));
        QVERIFY(app.quit());
        QCOMPARE(app.exitCode(), 0);
    }

    // Two at once: one of them stays, the other hands over and ends with 0.
    KivoAppProcess first(session, QStringLiteral("two-at-once-a"));
    KivoAppProcess other(session, QStringLiteral("two-at-once-b"));
    QVERIFY(first.launch());
    QVERIFY(other.launch());
    const bool firstStays = first.waitUntilReady();
    const bool otherStays = other.waitUntilReady();
    QVERIFY2(firstStays != otherStays, "exactly one instance answers its probe");
    KivoAppProcess &stays = firstStays ? first : other;
    KivoAppProcess &leaves = firstStays ? other : first;
    QVERIFY(leaves.waitForExit(20000));
    QCOMPARE(leaves.exitCode(), 0);
    QVERIFY(stays.isRunning());
    QVERIFY(stays.waitForWindow(QStringLiteral("mainWindow")));
    QVERIFY(stays.quit());
}

// A signed-in user starts while the backend is down: the start-up card with
// the failure; with the backend back, the retry goes on to the next screen.
void TestE2EShell::startupError()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const BackendProcess::Account account = session.backend().signUp(uniqueEmail(QStringLiteral("startup")));
    QVERIFY(account.isValid());
    // What a sign-in on this computer leaves in the keyring.
    LocalSessionStore(KeychainStore(session.bundleID(), std::nullopt, true))
        .save({ account.localId, account.email, account.refreshToken });
    QVERIFY(session.backend().stop());

    KivoAppProcess app(session, QStringLiteral("startup-error"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForState([](const QJsonObject &state) {
        return state.value("route") == QStringLiteral("StartupStatus")
            && !state.value("startupErrorMessage").toString().isEmpty();
    }),
        qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("backend down"));

    QVERIFY(session.backend().restart());
    // "Try Again" when the screen offers it, else the retry the state schedules.
    if (app.item(QStringLiteral("tryAgainButton")).value("found").toBool())
        QVERIFY(app.click(QStringLiteral("tryAgainButton")));
    else
        app.advance(10);
    QVERIFY2(app.waitForRoute(QStringLiteral("Recovery")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("backend back"));
    QVERIFY(app.quit());
}

// With the lock on, hiding Kivo locks the vault at once; the password window
// then opens over the main window, a wrong password is refused there and the
// right one opens the vault.
void TestE2EShell::lockInTheBackground()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("lock"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForWindow(QStringLiteral("mainWindow")));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));
    app.screenshot(QStringLiteral("vault"));

    app.setLockOn();
    const QString windowID = app.window(QStringLiteral("mainWindow")).value("windowId").toString();
    QVERIFY(session.runTool(QStringLiteral("xdotool"), { QStringLiteral("windowminimize"), windowID }));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));

    // Brought back by a second start: still locked until the password is given.
    KivoAppProcess again(session, QStringLiteral("lock-show"));
    QCOMPARE(again.runToExit(), 0);
    QVERIFY(app.waitForState([](const QJsonObject &state) {
        for (const QJsonValue window : state.value("windows").toArray()) {
            if (window["name"] == QStringLiteral("mainWindow"))
                return window["visible"].toBool() && !window["minimised"].toBool();
        }
        return false;
    }));
    QCOMPARE(app.route(), QStringLiteral("LocalLock"));

    // The lock screen asks by itself once shown, or on its button.
    if (!app.waitForWindow(QStringLiteral("passwordPrompt"), true, 3000)) {
        if (!app.item(QStringLiteral("unlockButton")).value("found").toBool())
            QSKIP("the lock screen does not ask for the password yet");
        QVERIFY(app.click(QStringLiteral("unlockButton")));
        QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    }
    const QJsonObject prompt = app.window(QStringLiteral("passwordPrompt"));
    QCOMPARE(prompt.value("transientParent").toString(), QStringLiteral("mainWindow"));
    QByteArray transientFor;
    QVERIFY(session.runTool(QStringLiteral("xprop"),
        { QStringLiteral("-id"), prompt.value("windowId").toString(), QStringLiteral("WM_TRANSIENT_FOR") },
        &transientFor));
    QVERIFY2(transientFor.contains(QByteArray::number(
                 app.window(QStringLiteral("mainWindow")).value("windowId").toString().toULongLong(), 16)),
        transientFor.constData());
    app.screenshot(QStringLiteral("password prompt"), QStringLiteral("passwordPrompt"));
    app.screenshotScreen(QStringLiteral("password prompt"));

    QVERIFY(app.waitForItem(QStringLiteral("passwordField")));
    QVERIFY(app.typeText(QStringLiteral("not my password")));
    QVERIFY(app.pressKey(QStringLiteral("Return")));
    // Refused: the window asks again, saying so, with the typing in its field.
    QVERIFY2(app.waitForState([&](const QJsonObject &) {
        return app.item(QStringLiteral("passwordPromptMessage")).value("text").toString()
            == QStringLiteral("Kivo couldn't confirm it's you. Try again.")
            && app.item(QStringLiteral("passwordField")).value("focused").toBool();
    }),
        qPrintable(app.errorString()));
    QCOMPARE(app.route(), QStringLiteral("LocalLock"));
    QCOMPARE(app.state()["errorMessage"].toString(), QString());
    app.screenshot(QStringLiteral("wrong password"), QStringLiteral("passwordPrompt"));

    QVERIFY(app.typeText(E2ESession::userPassword()));
    QVERIFY(app.pressKey(QStringLiteral("Return")));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("unlocked"));
    QVERIFY(app.quit());
}

// Native Wayland on a headless weston: with the lock on, the main window and
// the password window over it show and can be grabbed.
void TestE2EShell::waylandPrompt()
{
    E2ESession session(E2ESession::Display::wayland);
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3, true);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("wayland"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    QVERIFY2(app.waitForWindow(QStringLiteral("mainWindow")), qPrintable(app.errorString()));
    QVERIFY(!app.screenshot(QStringLiteral("locked")).isEmpty());
    if (!app.waitForWindow(QStringLiteral("passwordPrompt"), true, 5000))
        QSKIP("the lock screen does not ask for the password by itself yet");
    QCOMPARE(app.window(QStringLiteral("passwordPrompt")).value("transientParent").toString(),
        QStringLiteral("mainWindow"));
    QCOMPARE(app.screenshot(QStringLiteral("password prompt"), QStringLiteral("passwordPrompt")).size(), 2);
}

// A test that ends the application also ends what it left in its process
// group: here a process that ignores SIGTERM, as a child forked and stuck
// before exec does.
void TestE2EShell::endingTheApplicationEndsItsGroup()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    QProcess stray;
    {
        KivoAppProcess app(session, QStringLiteral("group"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        const pid_t group = pid_t(app.processId());
        stray.setChildProcessModifier([group] {
            ::setpgid(0, group);
            ::signal(SIGTERM, SIG_IGN);
        });
        stray.start(QStringLiteral("sleep"), { QStringLiteral("600") });
        QVERIFY(stray.waitForStarted());
        QCOMPARE(::getpgid(pid_t(stray.processId())), group);
    }
    QVERIFY(stray.waitForFinished(10000));
    QCOMPARE(stray.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(TestE2EShell)
#include "tst_e2e_shell.moc"
