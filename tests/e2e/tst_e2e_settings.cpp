#include "tests/Kivo/support/SessionTestKit.h"
#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"

#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"
#include "core/PasswordCrypto.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

// The settings window end to end: its tabs and the appearance, the lock switch
// through the password prompt, the system lock observer on the test's bus
// (the application's system bus points at it), changing the recovery
// passphrase, and deleting the account.
namespace {

const QString passphrase = QStringLiteral("river stone lantern 42");

// An account another device set up, with entries, and this computer signed in
// and holding its vault key: the application opens straight into the vault.
SessionTest::PreparedAccount openVaultOnThisComputer(E2ESession &session, int entryCount)
{
    auto prepared
        = SessionTest::prepareAccount(session.backend(), true, uniqueEmail(QStringLiteral("settings")));
    QList<Provider> entries;
    for (int i = 0; i < entryCount; ++i)
        entries << SessionTest::entry(QStringLiteral("e%1").arg(i),
            QStringLiteral("user%1@example.org").arg(i),
            i % 2 ? QStringLiteral("GitHub") : QStringLiteral("Mailbox"));
    if (!entries.isEmpty())
        SessionTest::writeEntries(session.backend(), prepared.account, prepared.vaultKey, entries, "r1");
    const KeychainStore store(session.bundleID(), std::nullopt, true);
    LocalSessionStore(store).save(
        { prepared.account.localId, prepared.account.email, prepared.account.refreshToken });
    store.setData(prepared.vaultKey, KeychainStore::Account::vaultKey);
    store.setString(prepared.account.localId, KeychainStore::Account::vaultKeyOwner);
    return prepared;
}

const QString refused = QStringLiteral("Kivo couldn't confirm it's you. Try again.");

// Waits until the password prompt shows and takes typing (not while it checks
// an answer).
bool waitForPromptInput(KivoAppProcess &app)
{
    return app.waitForWindow(QStringLiteral("passwordPrompt")) && app.waitForState([&](const QJsonObject &) {
        return app.item(QStringLiteral("passwordField")).value("enabled").toBool();
    });
}

// Answers the password prompt that is showing. The pointer leaves first: the
// prompt opens where it was last time, and a move to where the pointer already
// is never completes.
bool answerPrompt(E2ESession &session, KivoAppProcess &app, const QString &password)
{
    return waitForPromptInput(app)
        && session.runTool(QStringLiteral("xdotool"), { QStringLiteral("mousemove"), "0", "0" })
        && app.click(QStringLiteral("passwordField")) && app.typeText(password)
        && app.pressKey(QStringLiteral("Return"));
}

// A wrong password on each of the three tries: the prompt then gives up.
bool refuseThreeTimes(E2ESession &session, KivoAppProcess &app, const QString &password)
{
    for (int tries = 0; tries < 3; ++tries) {
        if (!answerPrompt(session, app, password))
            return false;
    }
    return app.waitForWindow(QStringLiteral("passwordPrompt"), false);
}

bool openSettings(KivoAppProcess &app, const QString &tab)
{
    // On a loaded machine the lock screen's own password window can come up
    // late and take the shortcut; it is put away and the shortcut sent again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (app.waitForWindow(QStringLiteral("passwordPrompt"), true, 100)
            && !app.pressKey(QStringLiteral("Escape")))
            return false;
        if (!app.pressKey(QStringLiteral("ctrl+comma")))
            return false;
        if (app.waitForWindow(QStringLiteral("settingsWindow"), true, 5000))
            return app.click(tab);
    }
    return false;
}

// The light level of a window's pixel, grabbed by the application.
int lightness(KivoAppProcess &app, const QString &window, QPoint point)
{
    const QString path
        = QDir(E2ESession::screenshotDirectory()).filePath(QStringLiteral("probe-%1.png").arg(window));
    const QJsonObject reply = app.query({ { "cmd", "grab" }, { "window", window }, { "path", path } });
    const QImage image(reply.value("path").toString());
    QFile::remove(path);
    if (image.isNull())
        return -1;
    return image.pixelColor(point).lightness();
}

// logind and the screen savers, in a process of their own on the test's bus.
class LoginStandIn
{
public:
    bool start()
    {
        m_process.start(QStringLiteral(KIVO_LOGIN_STAND_IN), {});
        return m_process.waitForStarted() && readLine() == "ready";
    }
    ~LoginStandIn()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }
    bool send(const QByteArray &command)
    {
        m_process.write(command + '\n');
        return readLine() == "sent " + command;
    }
    QByteArray calls()
    {
        m_process.write("calls\n");
        return readLine();
    }

private:
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};

} // namespace

class TestE2ESettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tabsAndAppearance();
    void lockSwitchTries_data();
    void lockSwitchTries();
    void lockSwitchAndObserver();
    void changePassphrase();
    void exportKeys();
    void deleteAccount_data();
    void deleteAccount();
    void logOut();
};

void TestE2ESettings::initTestCase()
{
    // The application's system bus is the test's private session bus, where the
    // stand-in owns logind's and the screen savers' names.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(!bus.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
    qunsetenv("XDG_SESSION_ID");
}

// Ctrl+, opens the window; each tab, light and dark; Dark turns both windows dark.
void TestE2ESettings::tabsAndAppearance()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    openVaultOnThisComputer(session, 3);
    KivoAppProcess app(session, QStringLiteral("settings"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));

    QVERIFY2(openSettings(app, QStringLiteral("generalTabButton")), qPrintable(app.errorString()));
    QCOMPARE(app.window(QStringLiteral("settingsWindow")).value("title").toString(),
        QStringLiteral("Kivo Settings"));
    app.screenshot(QStringLiteral("general"), QStringLiteral("settingsWindow"));
    QVERIFY(app.click(QStringLiteral("accountTabButton")));
    QVERIFY(app.waitForItem(QStringLiteral("signedInEmail")));
    app.screenshot(QStringLiteral("account"), QStringLiteral("settingsWindow"));
    QVERIFY(app.click(QStringLiteral("securityTabButton")));
    QVERIFY(app.waitForItem(QStringLiteral("lockSwitch")));
    app.screenshot(QStringLiteral("security"), QStringLiteral("settingsWindow"));

    QVERIFY(app.click(QStringLiteral("generalTabButton")));
    QVERIFY(app.click(QStringLiteral("appearanceTile-light")));
    QTRY_VERIFY(lightness(app, QStringLiteral("settingsWindow"), { 4, 80 }) > 180);
    QVERIFY(lightness(app, QStringLiteral("mainWindow"), { 4, 4 }) > 180);
    QVERIFY(app.click(QStringLiteral("appearanceTile-dark")));
    QTRY_VERIFY(lightness(app, QStringLiteral("settingsWindow"), { 4, 80 }) < 80);
    QTRY_VERIFY(lightness(app, QStringLiteral("mainWindow"), { 4, 4 }) < 80);
    QVERIFY(app.click(QStringLiteral("appearanceTile-system")));
    QVERIFY(app.quit());
}

void TestE2ESettings::lockSwitchTries_data()
{
    QTest::addColumn<QStringList>("answers"); // an empty one: Cancel
    QTest::addColumn<bool>("turnedOn");
    QTest::addColumn<QString>("errorMessage");

    // What a newcomer tries first.
    const QString accountPassword = QStringLiteral("my Kivo account password");
    QTest::newRow("wrong then right")
        << QStringList { accountPassword, E2ESession::userPassword() } << true << QString();
    QTest::newRow("three wrong") << QStringList { accountPassword, accountPassword, accountPassword } << false
                                 << refused;
    QTest::newRow("cancel") << QStringList { QString() } << false << QString();
}

// Turning the lock on: the password window names the password, stays open
// while it checks one, and asks again after a wrong one, saying so, up to
// three tries. Only the end reaches the state's messages; the switch shows
// the outcome.
void TestE2ESettings::lockSwitchTries()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, turnedOn);
    QFETCH(QString, errorMessage);

    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    openVaultOnThisComputer(session, 1);
    KivoAppProcess app(session,
        QStringLiteral("settings-lock-tries-")
            + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY2(openSettings(app, QStringLiteral("securityTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("lockSwitch")));
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    QCOMPARE(app.window(QStringLiteral("passwordPrompt")).value("transientParent").toString(),
        QStringLiteral("settingsWindow"));
    QCOMPARE(app.item(QStringLiteral("passwordPromptDetail")).value("text").toString(),
        QStringLiteral("Enter the password you use to log in to this computer to allow this."));

    for (qsizetype index = 0; index < answers.size(); ++index) {
        QVERIFY2(waitForPromptInput(app), qPrintable(app.errorString()));
        const QJsonObject message = app.item(QStringLiteral("passwordPromptMessage"));
        if (index == 0) {
            QVERIFY(!message.value("found").toBool());
            app.screenshot(QStringLiteral("asks"), QStringLiteral("passwordPrompt"));
        } else {
            QCOMPARE(message.value("text").toString(), refused);
            // Asked again with the typing where it was, the window grown to hold the message.
            QVERIFY(app.item(QStringLiteral("passwordField")).value("focused").toBool());
            QVERIFY2(app.waitForState([&](const QJsonObject &) {
                const QJsonObject window = app.window(QStringLiteral("passwordPrompt"));
                const QJsonObject button = app.item(QStringLiteral("passwordSubmitButton"));
                return button.value("y").toInt() + button.value("height").toInt()
                    < window.value("y").toInt() + window.value("height").toInt();
            }),
                qPrintable(app.errorString()));
            app.screenshot(QStringLiteral("asks again"), QStringLiteral("passwordPrompt"));
        }
        QVERIFY(!app.item(QStringLiteral("lockSwitch")).value("checked").toBool());
        QCOMPARE(app.state().value("errorMessage").toString(), QString());
        if (answers.at(index).isEmpty())
            QVERIFY(app.click(QStringLiteral("passwordCancelButton")));
        else
            QVERIFY(answerPrompt(session, app, answers.at(index)));
    }
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt"), false), qPrintable(app.errorString()));
    QVERIFY2(app.waitForState([&](const QJsonObject &state) {
        return state.value("lockEnabled").toBool() == turnedOn
            && state.value("errorMessage").toString() == errorMessage && !state.value("busy").toBool();
    }),
        qPrintable(app.errorString()));
    QCOMPARE(app.item(QStringLiteral("lockSwitch")).value("checked").toBool(), turnedOn);
    if (turnedOn)
        QCOMPARE(app.state().value("infoMessage").toString(),
            QStringLiteral("Kivo now asks for your password when it opens."));
    app.screenshot(QStringLiteral("after"), QStringLiteral("settingsWindow"));
    QVERIFY(app.quit());
}

// The switch turns on only with the right password and off without one; with
// the lock on, the observer locks the open vault on LockedHint and on sleep.
void TestE2ESettings::lockSwitchAndObserver()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    openVaultOnThisComputer(session, 2);
    LoginStandIn standIn;
    QVERIFY(standIn.start());
    KivoAppProcess app(session, QStringLiteral("settings-lock"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QTRY_VERIFY(standIn.calls().contains("GetSessionByPID"));

    QVERIFY2(openSettings(app, QStringLiteral("securityTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("lockSwitch")));
    QVERIFY(answerPrompt(session, app, QStringLiteral("not my password")));
    // Refused: the prompt asks again; the user gives up.
    QVERIFY2(waitForPromptInput(app), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("passwordCancelButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("passwordPrompt"), false));
    QVERIFY(!app.state().value("lockEnabled").toBool());

    QVERIFY(app.click(QStringLiteral("lockSwitch")));
    QVERIFY(answerPrompt(session, app, E2ESession::userPassword()));
    QVERIFY2(app.waitForState([](const QJsonObject &state) { return state.value("lockEnabled").toBool(); }),
        qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("lock on"), QStringLiteral("settingsWindow"));

    // A screen locker sets LockedHint: the vault locks.
    QVERIFY(standIn.send("locked-hint"));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("locked by the screen locker"));
    if (!app.waitForWindow(QStringLiteral("passwordPrompt"), true, 3000))
        QVERIFY(app.click(QStringLiteral("unlockButton")));
    QVERIFY2(answerPrompt(session, app, E2ESession::userPassword()), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));

    // The computer goes to sleep: locked again.
    QVERIFY(standIn.send("sleep"));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    if (!app.waitForWindow(QStringLiteral("passwordPrompt"), true, 3000))
        QVERIFY(app.click(QStringLiteral("unlockButton")));
    QVERIFY2(answerPrompt(session, app, E2ESession::userPassword()), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));

    // Off asks for nothing.
    QVERIFY(openSettings(app, QStringLiteral("securityTabButton")));
    QVERIFY(app.click(QStringLiteral("lockSwitch")));
    QVERIFY2(app.waitForState([](const QJsonObject &state) { return !state.value("lockEnabled").toBool(); }),
        qPrintable(app.errorString()));
    QVERIFY(!app.window(QStringLiteral("passwordPrompt")).value("visible").toBool());
    QVERIFY(app.quit());
}

// A passphrase ending in a space: the result face shows it; the copy reaches
// the clipboard, a drag over it leaves PRIMARY empty; the server's wrapped key
// opens with it as typed. A lock hides it, unlocking shows it again.
void TestE2ESettings::changePassphrase()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const auto prepared = openVaultOnThisComputer(session, 1);
    LoginStandIn standIn;
    QVERIFY(standIn.start());
    KivoAppProcess app(session, QStringLiteral("settings-change"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    app.setLockOn();

    const QString typed = QStringLiteral("a whole new passphrase ");
    QVERIFY2(openSettings(app, QStringLiteral("securityTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("changePassphraseButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("changePassphraseSheet")));
    QVERIFY(app.click(QStringLiteral("newPassphraseField")));
    QVERIFY(app.typeText(typed));
    QVERIFY(app.click(QStringLiteral("confirmPassphraseField")));
    QVERIFY(app.typeText(typed));
    app.screenshot(QStringLiteral("change form"), QStringLiteral("changePassphraseSheet"));
    QVERIFY(app.click(QStringLiteral("submitPassphraseButton")));
    QVERIFY2(app.waitForItem(QStringLiteral("newPassphraseText"), 30000), qPrintable(app.errorString()));
    QCOMPARE(app.item(QStringLiteral("newPassphraseText")).value("text").toString(), typed);
    app.screenshot(QStringLiteral("change result"), QStringLiteral("changePassphraseSheet"));

    // The server's wrapped key opens with the passphrase exactly as typed.
    const auto account = session.backend().signIn(prepared.account.email);
    const auto document
        = session.backend().getDocument(QStringLiteral("users/") + account.localId, account.idToken);
    const QString wrapped
        = document.json["fields"].toObject()["wrappedVaultKey"].toObject()["stringValue"].toString();
    QCOMPARE(PasswordCrypto::unwrapVaultKey(wrapped, typed), prepared.vaultKey);

    // A drag over the passphrase publishes nothing; the copy goes to the clipboard.
    const QJsonObject box = app.item(QStringLiteral("newPassphraseText"));
    const QPoint from(box.value("x").toInt() + 2, box.value("y").toInt() + box.value("height").toInt() / 2);
    QVERIFY(session.runTool(QStringLiteral("xdotool"),
        { "mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1", "mousemove",
            QString::number(from.x() + box.value("width").toInt() - 4), QString::number(from.y()), "mouseup",
            "1" }));
    QByteArray primary;
    session.runTool(QStringLiteral("xclip"), { "-o", "-selection", "primary" }, &primary);
    QVERIFY(!primary.contains("passphrase"));
    QVERIFY(app.click(QStringLiteral("copyPassphraseButton")));
    QByteArray clipboard;
    QTRY_VERIFY(session.runTool(QStringLiteral("xclip"), { "-o", "-selection", "clipboard" }, &clipboard)
        && clipboard == typed.toUtf8());

    // The screen locks: the passphrase leaves the sheet, which stays.
    QVERIFY(standIn.send("lock"));
    QVERIFY2(
        app.waitForState([](const QJsonObject &state) { return state.value("unlockRequired").toBool(); }),
        qPrintable(app.errorString()));
    QTRY_COMPARE(app.item(QStringLiteral("newPassphraseText")).value("text").toString(),
        QStringLiteral("Unlock Kivo to see the new passphrase again."));
    // The lock screen asks at once; the user answers later.
    if (app.waitForWindow(QStringLiteral("passwordPrompt"), true, 3000))
        QVERIFY(app.click(QStringLiteral("passwordCancelButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("passwordPrompt"), false));
    QVERIFY(!app.item(QStringLiteral("copyPassphraseButton")).value("enabled").toBool());
    app.screenshot(QStringLiteral("change result locked"), QStringLiteral("changePassphraseSheet"));
    QVERIFY(app.click(QStringLiteral("changeDoneButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("changePassphraseSheet"), false));

    // With the unlock pending, the form says why it does not change.
    QVERIFY(app.click(QStringLiteral("changePassphraseButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("changePassphraseSheet")));
    QVERIFY(app.click(QStringLiteral("newPassphraseField")));
    QVERIFY(app.typeText(passphrase));
    QVERIFY(app.click(QStringLiteral("confirmPassphraseField")));
    QVERIFY(app.typeText(passphrase));
    QVERIFY(app.click(QStringLiteral("submitPassphraseButton")));
    QVERIFY(app.waitForItem(QStringLiteral("changePassphraseError")));
    QCOMPARE(app.item(QStringLiteral("changePassphraseError")).value("text").toString(),
        QStringLiteral("Unlock your vault on this device before changing the recovery passphrase."));
    app.screenshot(QStringLiteral("change refused"), QStringLiteral("changePassphraseSheet"));
    QVERIFY(app.quit());
}

// "Export Keys…" asks for the password: three wrong ones show no sheet and the
// Account tab says why; the right one shows the sheet, whose save replaces a
// readable file with one for the owner alone. A lock event takes the sheet away.
void TestE2ESettings::exportKeys()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    openVaultOnThisComputer(session, 2);
    LoginStandIn standIn;
    QVERIFY(standIn.start());
    KivoAppProcess app(session, QStringLiteral("settings-export"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    app.setLockOn();
    const QString sheet = QStringLiteral("exportKeysSheet");

    QVERIFY2(openSettings(app, QStringLiteral("securityTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("securityExportKeysButton")));
    app.advance(0.35);
    QVERIFY2(
        refuseThreeTimes(session, app, QStringLiteral("not my password")), qPrintable(app.errorString()));
    QVERIFY2(app.waitForState(
                 [](const QJsonObject &state) { return !state.value("errorMessage").toString().isEmpty(); }),
        qPrintable(app.errorString()));
    QVERIFY(!app.window(sheet).value("visible").toBool());
    QVERIFY(app.click(QStringLiteral("accountTabButton")));
    QVERIFY2(app.waitForItem(QStringLiteral("accountError")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("export refused"), QStringLiteral("settingsWindow"));

    QVERIFY(app.click(QStringLiteral("securityTabButton")));
    QVERIFY(app.click(QStringLiteral("securityExportKeysButton")));
    app.advance(0.35);
    QVERIFY2(answerPrompt(session, app, E2ESession::userPassword()), qPrintable(app.errorString()));
    QVERIFY2(app.waitForWindow(sheet), qPrintable(app.errorString()));
    QVERIFY2(app.waitForItem(QStringLiteral("qrCode0")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("export sheet"), sheet);

    // An earlier export anyone could read sits where the dialog proposes to save.
    const QString documents = QDir(session.applicationEnvironment().value(QStringLiteral("HOME")))
                                  .filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents));
    const QString path = QDir(documents).filePath(QStringLiteral("Kivo Export.txt"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export\n");
    }
    QVERIFY(QFile::setPermissions(path,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const auto replaced = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().startsWith("Kivo export, ");
    };
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(session.runTool(QStringLiteral("xdotool"),
                                 { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("Anyone with this file") }),
        10000);
    QVERIFY(app.pressKey(QStringLiteral("Return")));
    // The dialog asks before it replaces the file.
    QTRY_VERIFY_WITH_TIMEOUT(replaced() || (app.pressKey(QStringLiteral("alt+y")) && replaced()), 10000);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.count("otpauth://totp/"), 2);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QTRY_COMPARE(app.item(QStringLiteral("saveMessage")).value("text").toString(), QStringLiteral("Saved."));

    // The screen locks: the setup keys leave the screen.
    QVERIFY(standIn.send("lock"));
    QVERIFY2(
        app.waitForState([](const QJsonObject &state) { return state.value("unlockRequired").toBool(); }),
        qPrintable(app.errorString()));
    QVERIFY2(app.waitForWindow(sheet, false), qPrintable(app.errorString()));
    QVERIFY(app.quit());
}

void TestE2ESettings::deleteAccount_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("unlocked: no prompt") << false << QString() << true;
    QTest::newRow("locked, wrong password") << true << QStringLiteral("not my password") << false;
    QTest::newRow("locked, right password") << true << E2ESession::userPassword() << true;
}

// Deleting while locked asks for the password first; unlocked it does not.
void TestE2ESettings::deleteAccount()
{
    QFETCH(bool, locked);
    QFETCH(QString, password);
    QFETCH(bool, deleted);

    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const auto prepared = openVaultOnThisComputer(session, 0);
    LoginStandIn standIn;
    QVERIFY(standIn.start());
    KivoAppProcess app(session, QStringLiteral("settings-delete"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    if (locked) {
        app.setLockOn();
        QVERIFY(standIn.send("sleep"));
        QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
        // The lock screen asks by itself once its window is active; this is
        // about the settings window.
        QTRY_VERIFY_WITH_TIMEOUT(app.window(QStringLiteral("mainWindow")).value("active").toBool(), 10000);
        if (app.waitForWindow(QStringLiteral("passwordPrompt"), true, 10000))
            QVERIFY(app.pressKey(QStringLiteral("Escape")));
        QVERIFY(app.waitForWindow(QStringLiteral("passwordPrompt"), false));
    }

    QVERIFY2(openSettings(app, QStringLiteral("accountTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("deleteAccountButton")));
    QVERIFY(app.waitForItem(QStringLiteral("alertButton0")));
    app.screenshot(QStringLiteral("delete alert"), QStringLiteral("settingsWindow"));
    QCOMPARE(
        app.item(QStringLiteral("alertButton0")).value("text").toString(), QStringLiteral("Delete Account"));
    QVERIFY(app.click(QStringLiteral("alertButton0")));
    if (locked && !deleted) {
        QVERIFY2(refuseThreeTimes(session, app, password), qPrintable(app.errorString()));
    } else if (locked) {
        QVERIFY(answerPrompt(session, app, password));
    } else {
        QVERIFY(!app.waitForWindow(QStringLiteral("passwordPrompt"), true, 1000));
    }
    if (deleted) {
        QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
        QVERIFY(app.waitForItem(QStringLiteral("signedOutHint")));
    } else {
        QVERIFY2(app.waitForState([](const QJsonObject &state) {
            return state.value("errorMessage").toString() == refused;
        }),
            qPrintable(app.errorString()));
        QCOMPARE(app.route(), QStringLiteral("LocalLock"));
    }
    QCOMPARE(session.backend().signIn(prepared.account.email).isValid(), !deleted);
    QVERIFY(app.quit());
}

// "Log Out…": the alert's three buttons in order; "Log Out" goes to sign-in,
// and the tab shows its hint.
void TestE2ESettings::logOut()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    openVaultOnThisComputer(session, 2);
    KivoAppProcess app(session, QStringLiteral("settings-logout"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY2(openSettings(app, QStringLiteral("accountTabButton")), qPrintable(app.errorString()));
    QVERIFY(app.click(QStringLiteral("accountLogOutButton")));
    QVERIFY(app.waitForItem(QStringLiteral("alertButton2")));
    QCOMPARE(app.item(QStringLiteral("alertButton0")).value("text").toString(),
        QStringLiteral("Export Keys First"));
    QCOMPARE(app.item(QStringLiteral("alertButton1")).value("text").toString(), QStringLiteral("Log Out"));
    QCOMPARE(app.item(QStringLiteral("alertButton2")).value("text").toString(), QStringLiteral("Cancel"));
    app.screenshot(QStringLiteral("log out alert"), QStringLiteral("settingsWindow"));
    QVERIFY(app.click(QStringLiteral("alertButton1")));
    QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("signedOutHint")));
    app.screenshot(QStringLiteral("signed out"), QStringLiteral("settingsWindow"));
    QVERIFY(app.quit());
}

QTEST_GUILESS_MAIN(TestE2ESettings)
#include "tst_e2e_settings.moc"
