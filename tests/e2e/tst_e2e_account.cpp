/*
 * Runs the real application on a private session, drives it with synthetic mouse and keyboard
 * input, and checks what it shows through the state it reports and through X tools that look at it
 * from outside. Each test creates its session first and the application process after it, so the
 * process goes before the display, folders and backend it depends on. The first two tests start
 * Kivo twice on one session, because the second start must find what the first left on the
 * computer. Input and window changes take effect later, so the helpers wait for a reported state
 * before the test reads or clicks further.
 */
#include "tests/Kivo/support/SessionTestKit.h"
#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"
#include "tests/e2e/support/SeededAccount.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QtTest>

#include <ZXing/ReadBarcode.h>

#include <sys/stat.h>

// The account screens end to end: a new user's first run, the local lock on
// the next start, and an account removed on the server or from another
// computer.
class TestE2EAccount : public QObject
{
    Q_OBJECT

private slots:
    void newUserThenLock();
    void removedAccount();
    void deletedOnAnotherComputer();
};

namespace {

// Typed once, at sign-up. The local lock's prompt takes a different password,
// E2ESession::userPassword(), so the two must not be swapped in the steps below.
const QString accountPassword = QStringLiteral("correct horse battery");

// Returns only what the program printed; whether it succeeded is not passed on, so callers judge
// by the text. The trim removes the final newline, which the endsWith check on xprop's output
// needs. An xdotool search without a match prints nothing, and the wait for the save dialog polls
// on that empty result.
QString tool(const E2ESession &session, const QString &program, const QStringList &arguments)
{
    QByteArray output;
    session.runTool(program, arguments, &output);
    return QString::fromUtf8(output).trimmed();
}

// `name` is the X selection, "clipboard" or "primary". xclip reads it as a separate client, so
// this is the text other programs would get and not what Kivo says it copied.
QString selection(const E2ESession &session, const QString &name)
{
    return tool(
        session, QStringLiteral("xclip"), { QStringLiteral("-selection"), name, QStringLiteral("-o") });
}

// Drags the mouse across an item as a person selecting its text would.
bool dragAcross(const E2ESession &session, const QJsonObject &item)
{
    // The middle row of the item: y 100 with height 20 gives 110. Items report logical positions
    // while xdotool takes device pixels, so using them unchanged works only at a scale of 1.
    const int y = item.value("y").toInt() + item.value("height").toInt() / 2;
    // Both ends stay two pixels inside the item, so that press and release land on it: x 100 with
    // width 200 drags from 102 to 298.
    const int from = item.value("x").toInt() + 2;
    const int to = item.value("x").toInt() + item.value("width").toInt() - 2;
    const QString xdotool = QStringLiteral("xdotool");
    // The stop halfway, at 200 for a drag from 102 to 298, gives the application a movement with
    // the button held before the last one, as a hand would. The chain ends at the first command
    // that fails.
    return session.runTool(xdotool, { "mousemove", QString::number(from), QString::number(y) })
        && session.runTool(xdotool, { "mousedown", "1" })
        && session.runTool(xdotool, { "mousemove", QString::number((from + to) / 2), QString::number(y) })
        && session.runTool(xdotool, { "mousemove", QString::number(to), QString::number(y) })
        && session.runTool(xdotool, { "mouseup", "1" });
}

// The id is decimal text. xdotool and xprop take it as it is, but it has to be converted before it
// is compared with the hexadecimal ids xprop prints.
QString windowId(const KivoAppProcess &app, const QString &name)
{
    return app.window(name).value("windowId").toString();
}

// Waits for Kivo's own view of its main window. Minimised needs just that flag; restored also
// needs "exposed", since a window can stop being minimised before it is on screen and ready for
// clicks.
bool mainWindowIs(const KivoAppProcess &app, bool minimised)
{
    return app.waitForState([minimised](const QJsonObject &state) {
        for (const QJsonValue window : state.value("windows").toArray()) {
            const QJsonObject main = window.toObject();
            if (main.value("name") == QStringLiteral("mainWindow"))
                return minimised ? main.value("minimised").toBool()
                                 : !main.value("minimised").toBool() && main.value("exposed").toBool();
        }
        // A state that does not list the main window counts as "not yet" for either question, so
        // the wait goes on.
        return false;
    });
}

// xdotool's success only means the request was sent to the window manager. The wait afterwards
// makes sure that Kivo has noticed, which matters because its locking follows from that.
bool minimise(const E2ESession &session, const KivoAppProcess &app)
{
    return session.runTool(
               QStringLiteral("xdotool"), { QStringLiteral("windowminimize"), windowId(app, "mainWindow") })
        && mainWindowIs(app, true);
}

// Activating a minimised window makes the window manager bring it back as well as focus it, so one
// command is enough.
bool restore(const E2ESession &session, const KivoAppProcess &app)
{
    return session.runTool(
               QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), windowId(app, "mainWindow") })
        && mainWindowIs(app, false);
}

// Types into the password prompt once it takes typing (not while it checks).
bool typeIntoPrompt(KivoAppProcess &app, const QString &password)
{
    // The state passed in is ignored: waitForState serves as the polling loop, and the field is
    // asked for afresh each time. The function returns once Return is pressed, without waiting for
    // the verdict, so it also suits passwords that will be refused.
    return app.waitForWindow(QStringLiteral("passwordPrompt")) && app.waitForState([&](const QJsonObject &) {
        return app.item(QStringLiteral("passwordField")).value("enabled").toBool();
    }) && app.click(QStringLiteral("passwordField"))
        && app.typeText(password) && app.pressKey(QStringLiteral("Return"));
}

// For a password that will be accepted: it succeeds only once the prompt has gone. After a wrong
// one the prompt can ask again, so those attempts use typeIntoPrompt directly.
bool answerPrompt(KivoAppProcess &app, const QString &password)
{
    return typeIntoPrompt(app, password) && app.waitForWindow(QStringLiteral("passwordPrompt"), false);
}

// Every QR code in a picture, as text.
QStringList readCodes(const QImage &picture)
{
    // One byte per pixel, the layout that ImageFormat::Lum describes. The view made from it below
    // does not copy the pixels, so this image must stay alive until the reading is done.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    // The row length is passed separately because QImage pads rows to a multiple of four bytes: a
    // picture 1001 pixels wide has rows of 1004 bytes. Without it each row would be read three
    // bytes further off than the last.
    const auto results = ZXing::ReadBarcodes(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(),
                                                 ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    QStringList texts;
    for (const auto &result : results)
        texts << QString::fromStdString(result.text());
    // Sorted so that the list does not depend on the order in which the reader finds the codes.
    texts.sort();
    return texts;
}

// Sets only the four text fields. Algorithm, digits, period and the pin keep the defaults of
// Provider, and a test that needs others sets them on the result.
Provider entry(const QString &id, const QString &name, const QString &issuer, const QString &secret)
{
    Provider provider;
    provider.id = id;
    provider.name = name;
    provider.issuer = issuer;
    provider.secret = secret;
    return provider;
}

} // namespace

// Sign-up, the passphrase twice, the backup sheet over the main window; with
// the lock on and the window minimised the offer hides and copies nothing until
// the vault is unlocked; its concealed copy (and no selection by dragging),
// "Not Now", the vault. Then the next start asks once by itself, a wrong
// password three times shows the error row, the right one opens the vault;
// minimised, the vault locks and asks only once the window is shown again;
// Ctrl+Q ends Kivo.
void TestE2EAccount::newUserThenLock()
{
    // Declared outside the block below because both starts share it: the second one must find the
    // account, the cache and the lock setting of the first.
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const QString email = uniqueEmail(QStringLiteral("newuser"));
    const QString passphrase = QStringLiteral("river stone lantern copper");
    {
        KivoAppProcess app(session, QStringLiteral("new-user"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
        app.screenshot(QStringLiteral("sign in"));

        QVERIFY(app.click(QStringLiteral("registerSegment")));
        QVERIFY(app.click(QStringLiteral("emailField")));
        QVERIFY(app.typeText(email));
        QVERIFY(app.click(QStringLiteral("passwordField")));
        QVERIFY(app.typeText(accountPassword));
        // Checked before Return is pressed, so that a form which refuses the typed values fails
        // here and not later as a missing route.
        QCOMPARE(app.item(QStringLiteral("primaryButton")).value("enabled").toBool(), true);
        app.screenshot(QStringLiteral("create account"));
        QVERIFY(app.pressKey(QStringLiteral("Return")));
        QVERIFY2(app.waitForRoute(QStringLiteral("Recovery")), qPrintable(app.errorString()));
        app.screenshot(QStringLiteral("set passphrase"));

        QVERIFY(app.click(QStringLiteral("passphraseField")));
        QVERIFY(app.typeText(passphrase));
        // One filled passphrase field is not enough: the button must stay disabled until the
        // confirmation is typed too.
        QCOMPARE(app.item(QStringLiteral("primaryButton")).value("enabled").toBool(), false);
        QVERIFY(app.click(QStringLiteral("confirmPassphraseField")));
        QVERIFY(app.typeText(passphrase));
        app.screenshot(QStringLiteral("passphrase twice"));
        QVERIFY(app.pressKey(QStringLiteral("Return")));

        // The sheet is a dialog of the main window, for the window manager too.
        const QString sheet = QStringLiteral("recoveryPhraseBackupSheet");
        QVERIFY2(app.waitForWindow(sheet), qPrintable(app.errorString()));
        QCOMPARE(app.window(sheet).value("transientParent").toString(), QStringLiteral("mainWindow"));
        const QString transientFor = tool(session, QStringLiteral("xprop"),
            { QStringLiteral("-id"), windowId(app, sheet), QStringLiteral("WM_TRANSIENT_FOR") });
        // xprop ends its line with the parent's id in lower-case hexadecimal, so the decimal id is
        // converted to match: 27262983 becomes 0x1a00007.
        const QString mainId
            = QStringLiteral("0x") + QString::number(windowId(app, "mainWindow").toULongLong(), 16);
        QVERIFY2(transientFor.endsWith(mainId), qPrintable(transientFor + " / " + mainId));
        QCOMPARE(app.item(QStringLiteral("passphraseText")).value("text").toString(), passphrase);
        app.screenshot(QStringLiteral("backup sheet"), sheet);

        // The lock on and the window minimised: the vault locks, and the offer
        // waits behind the lock screen with everything else. Restored, the
        // prompt is cancelled: the passphrase neither shows nor copies.
        app.setLockOn();
        QVERIFY(minimise(session, app));
        QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
        QVERIFY(restore(session, app));
        QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
        QVERIFY(app.click(QStringLiteral("passwordCancelButton")));
        QVERIFY(app.waitForWindow(QStringLiteral("passwordPrompt"), false));
        QCOMPARE(app.route(), QStringLiteral("LocalLock"));
        QVERIFY2(app.waitForWindow(sheet, false), qPrintable(app.errorString()));
        QVERIFY(!app.item(QStringLiteral("passphraseText")).value("found").toBool());
        // Calls the presenter directly, since the sheet with its button is hidden. This shows that
        // the presenter itself refuses to copy while locked, and not merely that there is nothing
        // to click.
        QVERIFY2(app.call(QStringLiteral("recoveryBackupPresenter"), QStringLiteral("copy")),
            qPrintable(app.errorString()));
        QVERIFY(!selection(session, QStringLiteral("clipboard")).contains(passphrase));
        // Neither hiding the sheet nor the refused copy counts as an answer. The offer must still
        // be pending, or it would not come back after unlocking.
        QVERIFY(app.state().value("backupPending").toBool());
        app.screenshot(QStringLiteral("backup locked"));
        // Unlocked, the same offer comes back.
        QVERIFY(app.click(QStringLiteral("unlockButton")));
        QVERIFY(answerPrompt(app, E2ESession::userPassword()));
        QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
        QVERIFY2(app.waitForWindow(sheet), qPrintable(app.errorString()));
        QVERIFY2(app.waitForItem(QStringLiteral("passphraseText")), qPrintable(app.errorString()));
        QCOMPARE(app.item(QStringLiteral("passphraseText")).value("text").toString(), passphrase);
        QCOMPARE(app.item(QStringLiteral("copyButton")).value("text").toString(),
            QStringLiteral("Copy for Manual Backup"));
        app.screenshot(QStringLiteral("backup unlocked"), sheet);

        // A drag over the passphrase selects nothing: PRIMARY never gets it.
        QVERIFY(dragAcross(session, app.item(QStringLiteral("passphraseText"))));
        QVERIFY(!selection(session, QStringLiteral("primary")).contains(passphrase));
        // The concealed copy.
        QVERIFY(app.click(QStringLiteral("copyButton")));
        // The label changes once the copy is made; reading the clipboard straight after the click
        // could still find the old contents.
        QVERIFY(app.waitForState([&](const QJsonObject &) {
            return app.item(QStringLiteral("copyButton")).value("text").toString()
                == QStringLiteral("Copied");
        }));
        QCOMPARE(selection(session, QStringLiteral("clipboard")), passphrase);
        QVERIFY(!selection(session, QStringLiteral("primary")).contains(passphrase));
        app.screenshot(QStringLiteral("backup copied"), sheet);

        QVERIFY(app.click(QStringLiteral("notNowButton")));
        QVERIFY2(app.waitForWindow(sheet, false), qPrintable(app.errorString()));
        // A hidden sheet alone proves little, as the lock hid it earlier with the offer still
        // pending. "Not Now" must also clear the pending state.
        QVERIFY(app.waitForState(
            [](const QJsonObject &state) { return !state.value("backupPending").toBool(); }));
        QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
        app.screenshot(QStringLiteral("vault"));
        QVERIFY(app.quit());
    }

    KivoAppProcess app(session, QStringLiteral("lock"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    // Asked once without a click.
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("asks by itself"), QStringLiteral("passwordPrompt"));
    // The window asks again after each of the first two.
    for (int tries = 0; tries < 3; ++tries)
        QVERIFY(typeIntoPrompt(app, QStringLiteral("not the password")));
    // typeIntoPrompt does not wait for the verdict, so the third refusal may still be under way
    // here. The prompt has to close and not ask a fourth time.
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt"), false), qPrintable(app.errorString()));
    QVERIFY2(app.waitForItem(QStringLiteral("errorCallout")), qPrintable(app.errorString()));
    QCOMPARE(app.route(), QStringLiteral("LocalLock"));
    // Looked at again after the error row has appeared, to show that the prompt did not come back
    // by itself. From here only the unlock button asks.
    QVERIFY(!app.window(QStringLiteral("passwordPrompt")).value("visible").toBool());
    app.screenshot(QStringLiteral("wrong password"));

    QVERIFY(app.click(QStringLiteral("unlockButton")));
    QVERIFY(answerPrompt(app, E2ESession::userPassword()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("unlocked"));

    // Minimised: the vault locks behind the lock screen, and the prompt waits
    // until the window is shown again.
    QVERIFY(minimise(session, app));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    // A single look and not a wait: the vault has just locked with the window still minimised, and
    // no prompt may be open at that point.
    QVERIFY(!app.window(QStringLiteral("passwordPrompt")).value("visible").toBool());
    QVERIFY(restore(session, app));
    QVERIFY2(app.waitForWindow(QStringLiteral("passwordPrompt")), qPrintable(app.errorString()));
    app.screenshotScreen(QStringLiteral("restored asks"));
    QVERIFY(answerPrompt(app, E2ESession::userPassword()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    // Ctrl+Q in the main window ends Kivo.
    QVERIFY(app.pressKey(QStringLiteral("ctrl+q")));
    QVERIFY(app.waitForExit(10000));
    QCOMPARE(app.exitCode(), 0);
}

// An account deleted on the server while this computer holds its entries:
// "Export My Keys" asks for the password, the sheet's QR codes read back as
// the links, the saved file is the fixture apart from its date and the
// owner's alone, and "Remove" signs out and deletes the cache.
void TestE2EAccount::removedAccount()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    // The account is made at the backend and not through Kivo, so this computer knows nothing of
    // it and the first sign-in has to pass the recovery screen.
    const SessionTest::PreparedAccount prepared = SessionTest::prepareAccount(session.backend(), true);
    // The three entries differ on purpose: one pinned, one with its own algorithm, digits and
    // period, one without an issuer. A link or an export that dropped any of these details from
    // what it writes would not match below.
    Provider github = entry(QStringLiteral("e1"), QStringLiteral("ana@example.com"), QStringLiteral("GitHub"),
        QStringLiteral("JBSWY3DPEHPK3PXP"));
    github.isPinned = true;
    Provider bank = entry(QStringLiteral("e2"), QStringLiteral("savings"), QStringLiteral("Bank"),
        QStringLiteral("GEZDGNBVGY3TQOJQ"));
    bank.algorithm = TOTPAlgorithm::sha256;
    bank.digits = 8;
    bank.period = 60;
    const Provider mail
        = entry(QStringLiteral("e3"), QStringLiteral("Mail"), QString(), QStringLiteral("MFRGGZDFMZTWQ2LK"));
    SessionTest::writeEntries(session.backend(), prepared.account, prepared.vaultKey, { github, bank, mail },
        QStringLiteral("rev-1"));

    {
        KivoAppProcess app(session, QStringLiteral("removed-account-signin"));
        QVERIFY2(app.start(), qPrintable(app.errorString()));
        QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
        QVERIFY(app.click(QStringLiteral("emailField")));
        QVERIFY(app.typeText(prepared.account.email));
        QVERIFY(app.click(QStringLiteral("passwordField")));
        QVERIFY(app.typeText(SessionTest::password));
        QVERIFY(app.pressKey(QStringLiteral("Return")));
        QVERIFY2(app.waitForRoute(QStringLiteral("Recovery")), qPrintable(app.errorString()));
        app.screenshot(QStringLiteral("unlock with passphrase"));
        QVERIFY(app.click(QStringLiteral("passphraseField")));
        QVERIFY(app.typeText(SessionTest::passphrase));
        QVERIFY(app.pressKey(QStringLiteral("Return")));
        QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
        // Quitting before all three entries have arrived could leave an incomplete cache, and
        // after the deletion the server can no longer supply the rest.
        QVERIFY(app.waitForState(
            [](const QJsonObject &state) { return state.value("entryCount").toInt() == 3; }));

        QVERIFY(app.quit());
    }

    // Deleted elsewhere; the next start finds out, with the entries still here.
    const BackendProcess::Reply deleted = session.backend().callFunction(
        QStringLiteral("deleteAccount"), QJsonObject(), prepared.account.idToken);
    QCOMPARE(deleted.status, 200);
    KivoAppProcess app(session, QStringLiteral("removed-account"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("AccountRemoved")), qPrintable(app.errorString()));
    QVERIFY(
        app.waitForState([](const QJsonObject &state) { return state.value("entryCount").toInt() == 3; }));
    app.screenshot(QStringLiteral("removed"));

    QVERIFY(app.click(QStringLiteral("exportButton")));
    app.advance(0.35);
    QVERIFY(answerPrompt(app, E2ESession::userPassword()));
    const QString sheet = QStringLiteral("exportKeysSheet");
    QVERIFY2(app.waitForWindow(sheet), qPrintable(app.errorString()));
    QVERIFY2(app.waitForItem(QStringLiteral("qrCode0")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("export sheet"), sheet);

    // The codes on screen read back as the setup links (as many as fit).
    const QString grabPath
        = QDir(E2ESession::screenshotDirectory()).filePath("e2e-removed-account-codes.png");
    QVERIFY(app.query({ { "cmd", "grab" }, { "window", sheet }, { "path", grabPath } }).contains("path"));
    const QStringList codes = readCodes(QImage(grabPath));
    // The sheet may have room for only some of the three codes, so two are enough. Each one found
    // must equal a link exactly; comparing the whole lists would fail whenever the third is out of
    // view.
    QVERIFY2(codes.size() >= 2, qPrintable(codes.join(' ')));
    const QStringList links { github.otpauthURI(), bank.otpauthURI(), mail.otpauthURI() };
    for (const QString &code : codes)
        QVERIFY2(links.contains(code), qPrintable(code));

    // Saved where the dialog proposes it.
    const QString documents = QDir(session.applicationEnvironment().value(QStringLiteral("HOME")))
                                  .filePath(QStringLiteral("Documents"));
    // The session has a home folder of its own, which need not contain Documents yet. mkpath also
    // succeeds when the folder is already there.
    QVERIFY(QDir().mkpath(documents));
    QVERIFY(app.click(QStringLiteral("saveButton")));
    const QString path = QDir(documents).filePath(QStringLiteral("Kivo Export.txt"));
    // The save dialog is looked for by its title through the X server, repeatedly, as it opens
    // some time after the click. Return then accepts the proposed folder and name unchanged.
    QTRY_VERIFY_WITH_TIMEOUT(tool(session, QStringLiteral("xdotool"),
                                 { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("Anyone with this file") })
                                 .size()
            > 0,
        10000);
    QVERIFY(app.pressKey(QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 10000);
    // A file exists as soon as it is created, perhaps before its contents are written. The message
    // tells that saving is finished, so the bytes are read only after it.
    QVERIFY(app.waitForState([&](const QJsonObject &) {
        return app.item(QStringLiteral("saveMessage")).value("text").toString() == QStringLiteral("Saved.");
    }));
    app.screenshot(QStringLiteral("saved"), sheet);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QFile fixture(QStringLiteral(KIVO_SOURCE_DIR "/tests/e2e/fixtures/removed-account-export.txt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray expected = fixture.readAll();
    QVERIFY(bytes.startsWith("Kivo export, "));
    // The first line carries the date and differs from run to run, so both texts are compared from
    // their first line break onwards. The check above covers how that line begins.
    QCOMPARE(bytes.mid(bytes.indexOf('\n')), expected.mid(expected.indexOf('\n')));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask removes the file type from the mode: a regular file with mode 0100600 gives 0600,
    // readable and writable by its owner and by nobody else.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    QVERIFY(app.click(QStringLiteral("doneButton")));
    QVERIFY2(app.waitForWindow(sheet, false), qPrintable(app.errorString()));

    QVERIFY(app.click(QStringLiteral("removeButton")));
    QVERIFY2(app.waitForItem(QStringLiteral("alertButton0")), qPrintable(app.errorString()));
    // The item's name gives only a position in the alert, so its text is checked before the click
    // to be sure that it is the button that removes.
    QCOMPARE(app.item(QStringLiteral("alertButton0")).value("text").toString(), QStringLiteral("Remove"));
    app.screenshot(QStringLiteral("remove alert"));
    QVERIFY(app.click(QStringLiteral("alertButton0")));
    QVERIFY2(app.waitForRoute(QStringLiteral("Auth")), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("signed out"));
    const QString data = session.applicationEnvironment().value(QStringLiteral("XDG_DATA_HOME"));
    QDirIterator caches(data, { QStringLiteral("vault-cache-*") }, QDir::Files, QDirIterator::Subdirectories);
    // next() is called only if there is a match, because the message may be built even when the
    // check passes. On failure it names the cache file that was left.
    QVERIFY2(!caches.hasNext(), qPrintable(caches.hasNext() ? caches.next() : QString()));
    QVERIFY(app.quit());
}

// The account is deleted on another computer while this one shows the vault
// with a valid ID token: the next check shows the removed-account screen, not
// the offline banner.
void TestE2EAccount::deletedOnAnotherComputer()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    // Seeding leaves the keyring items and the cache in the session before Kivo starts, so the
    // application opens on the vault without a sign-in.
    const SeededAccount account = SeededAccount::create(session, 2);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    KivoAppProcess app(session, QStringLiteral("deleted-elsewhere"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(
        app.waitForState([](const QJsonObject &state) { return state.value("entryCount").toInt() == 2; }));

    // A second sign-in to the same account gives the deletion an ID token of its own; the running
    // application takes no part and must find out by polling.
    const BackendProcess::Account otherComputer = session.backend().signIn(account.email, account.password);
    QVERIFY(otherComputer.isValid());
    QCOMPARE(session.backend()
                 .callFunction(QStringLiteral("deleteAccount"), QJsonObject(), otherComputer.idToken)
                 .status,
        200);

    app.advance(AppState::pollIntervalHidden); // the next poll, whichever interval runs
    QVERIFY2(app.waitForRoute(QStringLiteral("AccountRemoved")), qPrintable(app.errorString()));
    QVERIFY(
        app.waitForState([](const QJsonObject &state) { return state.value("entryCount").toInt() == 2; }));
    // The default is true, so a state without the "offline" key fails the check where a plain
    // toBool() would let it pass.
    QCOMPARE(app.state().value("offline").toBool(true), false);
    app.screenshot(QStringLiteral("removed"));
    QVERIFY(app.quit());
}

// The test process opens no window itself and QImage works without a GUI application, so a core
// application is enough. Only Kivo and the X tools need the session's display.
QTEST_GUILESS_MAIN(TestE2EAccount)
#include "tst_e2e_account.moc"
