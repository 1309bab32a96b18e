#include "tests/Kivo/support/QRCodeImages.h"
#include "tests/e2e/support/E2ESession.h"
#include "tests/e2e/support/KivoAppProcess.h"
#include "tests/e2e/support/SeededAccount.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The vault screen end to end: the grid at two widths with a search, a copied
// code against oathtool at the backend's time, adding, editing, pinning,
// hiding and deleting entries as the backend sees them, each opening of the
// editor starting over, a save the backend never took coming back to the
// editor, the lock taking the editor away, and a QR code imported through a
// stand-in capture tool and through maim itself.
class TestE2EVault : public QObject
{
    Q_OBJECT

private slots:
    void gridAndSearch();
    void copyAtTheBackendsTime();
    void changeEntries();
    void editorStartsFresh();
    void failedSaveComesBack();
    void copyFromSecretFields();
    void expiredSignIn();
    void lockTakesTheEditor();
    void importFromScreen();
    void selectWithMaim_data();
    void selectWithMaim();
};

namespace {

const QString mainWindow = QStringLiteral("mainWindow");
const QString editorSheet = QStringLiteral("providerEditorSheet");

ProviderDraft draft(const QString &issuer, const QString &name, const QString &secret)
{
    ProviderDraft result;
    result.issuer = issuer;
    result.name = name;
    result.secret = secret;
    return result;
}

// Eleven entries with their own keys: one pinned, one hidden on this computer.
QList<ProviderDraft> elevenEntries()
{
    QList<ProviderDraft> drafts {
        draft(
            QStringLiteral("GitHub"), QStringLiteral("ada@example.com"), QStringLiteral("GEZDGNBVGY3TQOJQ")),
        draft(QStringLiteral("Google"), QStringLiteral("ada@gmail.test"), QStringLiteral("JBSWY3DPEHPK3PXP")),
        draft(QStringLiteral("Dropbox"), QStringLiteral("ada"), QStringLiteral("MFRGGZDFMZTWQ2LK")),
        draft(QStringLiteral("Stripe"), QStringLiteral("billing@example.com"),
            QStringLiteral("ONSWG4TFORZWK3DT")),
        draft(QStringLiteral("Slack"), QStringLiteral("ada@team.test"), QStringLiteral("NBSWY3DPO5XXE3DE")),
        draft(QStringLiteral("AWS"), QStringLiteral("root"), QStringLiteral("KRUGKIDROVUWG2ZA")),
        draft(QStringLiteral("Microsoft"), QStringLiteral("ada@outlook.test"),
            QStringLiteral("MJUXI3TFON2CAYLO")),
        draft(QString(), QStringLiteral("Home router"), QStringLiteral("GAYTEMZUGU3DOOBZ")),
        draft(QStringLiteral("Apple"), QStringLiteral("ada@icloud.test"), QStringLiteral("IFBEGRCFIZDUQSKK")),
        draft(QStringLiteral("Zulip"), QStringLiteral("ada@chat.test"), QStringLiteral("KFZW4ZLSMVZGK4TF")),
        draft(QStringLiteral("Vault hidden"), QStringLiteral("ada@secret.test"),
            QStringLiteral("OBQXG43XN5ZGIZDB")),
    };
    drafts[9].isPinned = true; // Zulip sorts first
    drafts[10].visibleOnMac = false;
    return drafts;
}

QString tool(const E2ESession &session, const QString &program, const QStringList &arguments)
{
    QByteArray output;
    session.runTool(program, arguments, &output);
    return QString::fromUtf8(output).trimmed();
}

QString clipboard(const E2ESession &session, const QString &target = QStringLiteral("UTF8_STRING"))
{
    return tool(session, QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", target });
}

QString primary(const E2ESession &session)
{
    return tool(session, QStringLiteral("xclip"), { "-selection", "primary", "-o" });
}

bool rightClick(KivoAppProcess &app, const E2ESession &session, const QString &objectName)
{
    const QRect rect = app.settledRect(objectName);
    return rect.isValid()
        && session.runTool(QStringLiteral("xdotool"),
            { "mousemove", "--sync", QString::number(rect.center().x()), QString::number(rect.center().y()),
                "click", "3" });
}

// Chooses an item of a card's menu.
bool chooseFromMenu(
    KivoAppProcess &app, const E2ESession &session, const QString &card, const QString &menuItem)
{
    return rightClick(app, session, card) && app.click(menuItem);
}

QString windowId(const KivoAppProcess &app, const QString &name)
{
    return app.window(name).value("windowId").toString();
}

bool resizeMainWindow(KivoAppProcess &app, const E2ESession &session, int width)
{
    return session.runTool(QStringLiteral("xdotool"),
        { "windowsize", windowId(app, mainWindow), QString::number(width), "640" });
}

// The cards' labels from the first on, as long as cards show.
QStringList cardLabels(const KivoAppProcess &app, int count)
{
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << app.item(QStringLiteral("entryCard%1").arg(i)).value("text").toString();
    return labels;
}

// What the backend holds for the account: its entry documents and the vault revision.
struct BackendView
{
    int documents = -1;
    QString revision;
};

BackendView backendView(E2ESession &session, const SeededAccount &account)
{
    BackendView view;
    const BackendProcess::Account signedIn = session.backend().signIn(account.email, account.password);
    const auto list = session.backend().getDocument(
        QStringLiteral("users/%1/providers?pageSize=300").arg(account.userID), signedIn.idToken);
    if (list.status == 200)
        view.documents = int(list.json.value("documents").toArray().size());
    const auto user
        = session.backend().getDocument(QStringLiteral("users/%1").arg(account.userID), signedIn.idToken);
    view.revision = user.json.value("fields")["vaultRevision"]["stringValue"].toString();
    return view;
}

bool waitForDocuments(E2ESession &session, const SeededAccount &account, int count)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (backendView(session, account).documents == count)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// The codes oathtool gives for the period of `seconds` and the next one.
QStringList oathCodes(const QString &secret, qint64 seconds)
{
    QProcess oathtool;
    oathtool.start(QStringLiteral("oathtool"),
        { "--totp", "--base32", "--window=1", QStringLiteral("--now=@%1").arg(seconds), secret });
    oathtool.waitForFinished(5000);
    return QString::fromLatin1(oathtool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool selectAllAndType(KivoAppProcess &app, const QString &field, const QString &text)
{
    return app.click(field) && app.pressKey(QStringLiteral("ctrl+a"))
        && app.pressKey(QStringLiteral("BackSpace")) && app.typeText(text);
}

} // namespace

// Twelve entries: one pinned, one hidden here, one the device cannot decrypt.
// Two columns at 820 points, one at 460; a search narrows the grid and a miss
// says so with the query in quotation marks.
void TestE2EVault::gridAndSearch()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, elevenEntries());
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    // An entry written by a device with another key.
    const BackendProcess::Account signedIn = session.backend().signIn(account.email, account.password);
    const auto written = session.backend().patchDocument(
        QStringLiteral("users/%1/providers/foreign-entry").arg(account.userID),
        { { "ciphertext",
              QJsonObject { { "stringValue", "bm90IG91ciBrZXkgYXQgYWxsLCBub3QgZXZlbiBjbG9zZQ==" } } },
            { "visibleOnMac", QJsonObject { { "booleanValue", true } } },
            { "visibleOnMobile", QJsonObject { { "booleanValue", true } } },
            { "updatedAt", QJsonObject { { "timestampValue", "2026-01-01T00:00:00Z" } } } },
        { "ciphertext", "visibleOnMac", "visibleOnMobile", "updatedAt" }, signedIn.idToken);
    QCOMPARE(written.status, 200);

    KivoAppProcess app(session, QStringLiteral("vault-grid"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("undecryptableNotice")));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard9")));
    QVERIFY(!app.item(QStringLiteral("entryCard10")).value("found").toBool());
    // The grid's scroll bar comes after the first frame.
    QVERIFY(app.waitForItem(QStringLiteral("vaultScrollBar")));
    QCOMPARE(app.item(QStringLiteral("entryCard0")).value("text").toString(), QStringLiteral("Zulip"));
    QCOMPARE(app.item(QStringLiteral("hiddenCount")).value("text").toString(), QStringLiteral("1"));
    QCOMPARE(app.window(mainWindow).value("title").toString(), QStringLiteral("Vault"));

    struct Width
    {
        int points;
        int columns;
    };
    for (const Width width : { Width { 820, 2 }, Width { 460, 1 } }) {
        QVERIFY(resizeMainWindow(app, session, width.points));
        // The second card sits beside the first in two columns, below it in one.
        const auto top = [&app](int card) {
            return app.item(QStringLiteral("entryCard%1").arg(card)).value("y").toInt();
        };
        QTRY_VERIFY2_WITH_TIMEOUT((top(1) == top(0)) == (width.columns == 2),
            qPrintable(QStringLiteral("%1 / %2").arg(
                QString::fromUtf8(
                    QJsonDocument(app.item(QStringLiteral("entryCard0"))).toJson(QJsonDocument::Compact)),
                QString::fromUtf8(
                    QJsonDocument(app.item(QStringLiteral("entryCard1"))).toJson(QJsonDocument::Compact)))),
            5000);
        const int cardWidth = app.item(QStringLiteral("entryCard0")).value("width").toInt();
        QVERIFY2(cardWidth >= 340, qPrintable(QString::number(cardWidth)));
        app.screenshot(QStringLiteral("%1 wide").arg(width.points));
    }

    QVERIFY(resizeMainWindow(app, session, 820));
    QVERIFY(app.click(QStringLiteral("searchField")));
    QVERIFY(app.typeText(QStringLiteral("  goo")));
    QTRY_VERIFY_WITH_TIMEOUT(!app.item(QStringLiteral("entryCard1")).value("found").toBool(), 5000);
    QCOMPARE(app.item(QStringLiteral("entryCard0")).value("text").toString(), QStringLiteral("Google"));
    app.screenshot(QStringLiteral("search"));

    QVERIFY(app.typeText(QStringLiteral("xyz ")));
    QVERIFY(app.waitForItem(QStringLiteral("noEntriesText")));
    QCOMPARE(app.item(QStringLiteral("noEntriesText")).value("text").toString(),
        QStringLiteral("No matches for \u201Cgooxyz\u201D"));
    app.screenshot(QStringLiteral("no match"));
    QVERIFY(app.quit());
}

// The backend's clock runs 90 s ahead: a click copies the code of that time,
// concealed, the toast names the entry, and the clipboard empties 60 s later.
void TestE2EVault::copyAtTheBackendsTime()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const QString secret = QStringLiteral("MFRGGZDFMZTWQ2LK");
    const SeededAccount account = SeededAccount::create(
        session, { draft(QStringLiteral("Dropbox"), QStringLiteral("ada@example.com"), secret) });
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    QVERIFY(session.backend().setDateSkew(90));

    KivoAppProcess app(session, QStringLiteral("vault-copy"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));
    // The code clock follows the backend's Date header once a reply came.
    QVERIFY(app.waitForState(
        [](const QJsonObject &state) { return state.value("serverClockOffset").toDouble() > 80; }));

    const qint64 clickedAt = QDateTime::currentSecsSinceEpoch() + 90;
    QVERIFY(app.click(QStringLiteral("entryCard0")));
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard(session).isEmpty(), 5000);
    const QString copied = clipboard(session);
    QVERIFY2(oathCodes(secret, clickedAt).contains(copied), qPrintable(copied));
    QVERIFY(!oathCodes(secret, clickedAt - 90).contains(copied));
    QVERIFY(
        clipboard(session, QStringLiteral("TARGETS")).contains(QStringLiteral("x-kde-passwordManagerHint")));
    QVERIFY(app.waitForItem(QStringLiteral("copiedToast")));
    QCOMPARE(app.item(QStringLiteral("copiedToast")).value("text").toString(),
        QStringLiteral("Dropbox code copied"));
    app.screenshot(QStringLiteral("copied"));

    app.advance(60);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(session), QString(), 5000);
    QVERIFY(app.quit());
}

// Adding by setup key (an invalid key keeps Save off) and by link, editing,
// pinning and deleting from a card's menu, deleting from the editor, hiding
// on this computer and showing here again: each reaches the backend.
void TestE2EVault::changeEntries()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 3);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("vault-edit"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard2")));
    app.screenshot(QStringLiteral("vault"));

    // By setup key.
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("issuerField")));
    QVERIFY(app.typeText(QStringLiteral("Acme")));
    QVERIFY(app.click(QStringLiteral("nameField")));
    QVERIFY(app.typeText(QStringLiteral("ada@acme.test")));
    QVERIFY(app.click(QStringLiteral("secretField")));
    QVERIFY(app.typeText(QStringLiteral("not a key!")));
    QTRY_VERIFY(!app.item(QStringLiteral("saveButton")).value("enabled").toBool());
    app.screenshot(QStringLiteral("invalid key"), editorSheet);
    QVERIFY(selectAllAndType(app, QStringLiteral("secretField"), QStringLiteral("GEZDGNBVGY3TQOJQ")));
    QTRY_VERIFY(app.item(QStringLiteral("saveButton")).value("enabled").toBool());
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(waitForDocuments(session, account, 4));

    // By link.
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("methodSegment1")));
    QVERIFY(app.click(QStringLiteral("linkField")));
    QVERIFY(app.typeText(QStringLiteral(
        "otpauth://totp/Linky:bob@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Linky&digits=8")));
    QVERIFY(app.waitForItem(QStringLiteral("parsedSummary")));
    app.screenshot(QStringLiteral("link"), editorSheet);
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(waitForDocuments(session, account, 5));
    QTRY_VERIFY(cardLabels(app, 5).contains(QStringLiteral("Linky")));

    // Edit the first card from its menu.
    const QString before = backendView(session, account).revision;
    const QString first = app.item(QStringLiteral("entryCard0")).value("text").toString();
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard0"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(!app.item(QStringLiteral("methodSegment0")).value("found").toBool());
    QVERIFY(selectAllAndType(app, QStringLiteral("issuerField"), QStringLiteral("Renamed")));
    QVERIFY(app.click(QStringLiteral("codeSettingsHeader")));
    QVERIFY(app.click(QStringLiteral("appearanceSettingsHeader")));
    QVERIFY(app.waitForItem(QStringLiteral("periodLabel")));
    QTest::qWait(300); // the sheet follows its content
    app.screenshot(QStringLiteral("editing"), editorSheet);
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QTRY_VERIFY_WITH_TIMEOUT(cardLabels(app, 5).contains(QStringLiteral("Renamed")), 10000);
    QVERIFY(!cardLabels(app, 5).contains(first) || first == QStringLiteral("Renamed"));
    QVERIFY(backendView(session, account).revision != before);

    // Pin the last card: it moves to the top.
    const QString last = app.item(QStringLiteral("entryCard4")).value("text").toString();
    QVERIFY(rightClick(app, session, QStringLiteral("entryCard4")));
    QVERIFY(app.waitForItem(QStringLiteral("pinMenuItem")));
    app.screenshot(QStringLiteral("card menu"));
    QVERIFY(app.click(QStringLiteral("pinMenuItem")));
    QTRY_COMPARE_WITH_TIMEOUT(app.item(QStringLiteral("entryCard0")).value("text").toString(), last, 10000);
    app.screenshot(QStringLiteral("pinned"));

    // Delete from the menu, through the alert.
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard1"), QStringLiteral("deleteMenuItem")));
    QVERIFY(app.waitForItem(QStringLiteral("alertButton0")));
    app.screenshot(QStringLiteral("delete alert"));
    QVERIFY(app.click(QStringLiteral("alertButton0")));
    QVERIFY(waitForDocuments(session, account, 4));

    // Delete from the editor.
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard1"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("deleteEntryButton")));
    QVERIFY(app.waitForItem(QStringLiteral("alertButton0")));
    app.screenshot(QStringLiteral("editor delete alert"), editorSheet);
    QVERIFY(app.click(QStringLiteral("alertButton0")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(waitForDocuments(session, account, 3));

    // Hidden on this computer, then shown here again.
    const QString hidden = app.item(QStringLiteral("entryCard2")).value("text").toString();
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard2"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("showHereToggle")));
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(app.waitForItem(QStringLiteral("hiddenSection")));
    QTRY_VERIFY(!app.item(QStringLiteral("entryCard2")).value("found").toBool());
    QVERIFY(app.click(QStringLiteral("hiddenHeader")));
    QVERIFY(app.waitForItem(QStringLiteral("showHereButton")));
    app.screenshot(QStringLiteral("hidden section"));
    QVERIFY(app.click(QStringLiteral("showHereButton")));
    QTRY_VERIFY_WITH_TIMEOUT(cardLabels(app, 3).contains(hidden), 10000);
    QTRY_VERIFY(!app.item(QStringLiteral("hiddenSection")).value("found").toBool());
    QVERIFY(app.quit());
}

// Nothing of one opening of the editor is left at the next: a link typed in
// the add sheet, a key shown, both groups opened and the focus in the key.
// Typing at once in the next editor renames the entry; its key stays as
// stored, and masked.
void TestE2EVault::editorStartsFresh()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const QMap<QString, QString> keys { { QStringLiteral("GitHub"), QStringLiteral("GEZDGNBVGY3TQOJQ") },
        { QStringLiteral("Google"), QStringLiteral("JBSWY3DPEHPK3PXP") } };
    const SeededAccount account = SeededAccount::create(session,
        { draft(QStringLiteral("GitHub"), QStringLiteral("ada@example.com"), keys[QStringLiteral("GitHub")]),
            draft(QStringLiteral("Google"), QStringLiteral("ada@gmail.test"),
                keys[QStringLiteral("Google")]) });
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("vault-fresh-editor"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard1")));

    // A link half typed in the add sheet, then Cancel.
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("methodSegment1")));
    QVERIFY(app.click(QStringLiteral("linkField")));
    QVERIFY(app.typeText(QStringLiteral("otpauth://totp/Half")));
    QVERIFY(app.click(QStringLiteral("cancelButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));

    // The first card's key shown, both groups open, letters typed into the key, then Cancel.
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard0"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("revealButton")));
    QTRY_VERIFY(!app.item(QStringLiteral("secretField")).value("masked").toBool());
    QVERIFY(app.click(QStringLiteral("codeSettingsHeader")));
    QVERIFY(app.click(QStringLiteral("appearanceSettingsHeader")));
    QVERIFY(app.waitForItem(QStringLiteral("periodLabel")));
    QVERIFY(app.waitForItem(QStringLiteral("colorHexField")));
    QVERIFY(app.click(QStringLiteral("secretField")));
    QVERIFY(app.typeText(QStringLiteral("QQ")));
    QTRY_VERIFY(
        app.item(QStringLiteral("secretField")).value("text").toString().contains(QStringLiteral("QQ")));
    QVERIFY(app.click(QStringLiteral("cancelButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));

    // The other card's editor: typing goes into "Website or service" at once.
    const QString other = app.item(QStringLiteral("entryCard1")).value("text").toString();
    QVERIFY2(keys.contains(other), qPrintable(other));
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard1"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.waitForActiveWindow(editorSheet));
    QTRY_VERIFY(app.item(QStringLiteral("issuerField")).value("focused").toBool());
    QVERIFY(app.typeText(QStringLiteral("xyz")));
    QTRY_COMPARE(
        app.item(QStringLiteral("issuerField")).value("text").toString(), other + QStringLiteral("xyz"));
    const QJsonObject key = app.item(QStringLiteral("secretField"));
    QCOMPARE(key.value("text").toString(), keys[other]);
    QVERIFY(key.value("masked").toBool());
    QVERIFY(!app.item(QStringLiteral("periodLabel")).value("found").toBool());
    QVERIFY(!app.item(QStringLiteral("colorHexField")).value("found").toBool());
    app.screenshot(QStringLiteral("edit after cancel"), editorSheet);
    QVERIFY(app.click(QStringLiteral("cancelButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));

    // The add sheet again: by setup key, nothing typed.
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.waitForItem(QStringLiteral("issuerField")));
    QVERIFY(!app.item(QStringLiteral("linkField")).value("found").toBool());
    QCOMPARE(app.item(QStringLiteral("secretField")).value("text").toString(), QString());
    QVERIFY(app.item(QStringLiteral("secretField")).value("masked").toBool());
    QTRY_VERIFY(app.item(QStringLiteral("issuerField")).value("focused").toBool());
    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(app.quit());
}

// The backend stopped: Save on a new entry brings the editor back with what
// was typed, its key included, and why it was not saved; with the backend
// back, Save lands. The same for an edit.
void TestE2EVault::failedSaveComesBack()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("vault-save-failed"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));

    // A new entry.
    QVERIFY(session.backend().stop());
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("issuerField")));
    QVERIFY(app.typeText(QStringLiteral("Acme")));
    QVERIFY(app.click(QStringLiteral("nameField")));
    QVERIFY(app.typeText(QStringLiteral("ada@acme.test")));
    QVERIFY(app.click(QStringLiteral("secretField")));
    QVERIFY(app.typeText(QStringLiteral("GEZDGNBVGY3TQOJQ")));
    QTRY_VERIFY(app.item(QStringLiteral("saveButton")).value("enabled").toBool());
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY2(app.waitForItem(QStringLiteral("saveFailureNote"), 20000), qPrintable(app.errorString()));
    QVERIFY(app.waitForWindow(editorSheet));
    QCOMPARE(app.item(QStringLiteral("issuerField")).value("text").toString(), QStringLiteral("Acme"));
    QCOMPARE(app.item(QStringLiteral("nameField")).value("text").toString(), QStringLiteral("ada@acme.test"));
    QCOMPARE(
        app.item(QStringLiteral("secretField")).value("text").toString(), QStringLiteral("GEZDGNBVGY3TQOJQ"));
    QVERIFY(app.item(QStringLiteral("secretField")).value("masked").toBool());
    const QString note = app.item(QStringLiteral("saveFailureNote")).value("text").toString();
    QVERIFY2(note.startsWith(QStringLiteral("This entry wasn't saved. "))
            && note.contains(QStringLiteral("server")),
        qPrintable(note));
    QTest::qWait(300); // the sheet follows its content
    app.screenshot(QStringLiteral("add failed"), editorSheet);

    QVERIFY(session.backend().restart());
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(waitForDocuments(session, account, 2));
    QTRY_VERIFY_WITH_TIMEOUT(cardLabels(app, 2).contains(QStringLiteral("Acme")), 10000);
    QVERIFY(!app.item(QStringLiteral("saveFailureNote")).value("found").toBool());

    // An edit.
    QVERIFY(session.backend().stop());
    const QString before = app.item(QStringLiteral("entryCard1")).value("text").toString();
    QVERIFY(chooseFromMenu(app, session, QStringLiteral("entryCard1"), QStringLiteral("editMenuItem")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(selectAllAndType(app, QStringLiteral("issuerField"), QStringLiteral("Renamed")));
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY2(app.waitForItem(QStringLiteral("saveFailureNote"), 20000), qPrintable(app.errorString()));
    QCOMPARE(app.item(QStringLiteral("issuerField")).value("text").toString(), QStringLiteral("Renamed"));
    QVERIFY(app.item(QStringLiteral("deleteEntryButton")).value("found").toBool());
    QVERIFY(app.item(QStringLiteral("saveFailureNote"))
                .value("text")
                .toString()
                .startsWith(QStringLiteral("Your changes weren't saved. ")));
    QTest::qWait(300);
    app.screenshot(QStringLiteral("edit failed"), editorSheet);
    QVERIFY(session.backend().restart());
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QTRY_VERIFY_WITH_TIMEOUT(cardLabels(app, 2).contains(QStringLiteral("Renamed")), 10000);
    QVERIFY(!cardLabels(app, 2).contains(before));
    QCOMPARE(backendView(session, account).documents, 2);
    QVERIFY(app.quit());
}

// The setup key (shown) and the setup link hand what is selected in them to
// the clipboard concealed, by every key that copies or cuts, and it leaves the
// clipboard 120 s later; a masked key copies nothing. Neither a selection by
// keyboard nor a drag with the mouse reaches PRIMARY.
void TestE2EVault::copyFromSecretFields()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    KivoAppProcess app(session, QStringLiteral("vault-secret-copy"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));

    const QString key = QStringLiteral("GEZDGNBVGY3TQOJQ");
    const QString link
        = QStringLiteral("otpauth://totp/Acme:ada@acme.test?secret=JBSWY3DPEHPK3PXP&issuer=Acme");
    QVERIFY(app.click(QStringLiteral("addButton")));
    QVERIFY(app.waitForWindow(editorSheet));
    QVERIFY(app.click(QStringLiteral("secretField")));
    QVERIFY(app.typeText(key));
    QVERIFY(app.click(QStringLiteral("revealButton")));
    QTRY_COMPARE(app.item(QStringLiteral("secretField")).value("text").toString(), key);
    app.screenshot(QStringLiteral("key shown"), editorSheet);

    struct Row
    {
        QString field;
        QString text;
        QString keys;
        bool cuts;
    };
    const QList<Row> rows {
        { QStringLiteral("secretField"), key, QStringLiteral("ctrl+c"), false },
        { QStringLiteral("secretField"), key, QStringLiteral("ctrl+Insert"), false },
        { QStringLiteral("secretField"), key, QStringLiteral("ctrl+x"), true },
        { QStringLiteral("secretField"), key, QStringLiteral("shift+Delete"), true },
        { QStringLiteral("linkField"), link, QStringLiteral("ctrl+c"), false },
        { QStringLiteral("linkField"), link, QStringLiteral("ctrl+Insert"), false },
        { QStringLiteral("linkField"), link, QStringLiteral("ctrl+x"), true },
        { QStringLiteral("linkField"), link, QStringLiteral("shift+Delete"), true },
    };
    for (const Row &row : rows) {
        const QByteArray what = (row.field + u' ' + row.keys).toUtf8();
        if (row.field == QLatin1String("linkField") && !app.item(row.field).value("found").toBool()) {
            QVERIFY(app.click(QStringLiteral("methodSegment1")));
            QVERIFY(app.click(row.field));
            QVERIFY(app.typeText(row.text));
            QVERIFY(app.waitForItem(QStringLiteral("parsedSummary")));
        }
        QVERIFY2(app.click(row.field), what.constData());
        QVERIFY(app.pressKey(QStringLiteral("ctrl+a")));
        QVERIFY(app.pressKey(row.keys));
        QTRY_VERIFY2_WITH_TIMEOUT(clipboard(session) == row.text, what.constData(), 5000);
        const QString targets = clipboard(session, QStringLiteral("TARGETS"));
        QVERIFY2(
            targets.contains(QLatin1String("x-kde-passwordManagerHint")), qPrintable(what + ": " + targets));
        QVERIFY2(targets.contains(QLatin1String("org.nspasteboard.ConcealedType")), what.constData());
        QVERIFY2(!primary(session).contains(row.text), what.constData());
        if (row.cuts) {
            QTRY_COMPARE(app.item(row.field).value("text").toString(), QString());
            QVERIFY(app.typeText(row.text));
            QTRY_COMPARE(app.item(row.field).value("text").toString(), row.text);
        }
        app.advance(119);
        QVERIFY2(clipboard(session) == row.text, what.constData());
        app.advance(1);
        QTRY_VERIFY2_WITH_TIMEOUT(clipboard(session).isEmpty(), what.constData(), 5000);
    }

    // A drag over the link selects nothing.
    const QRect box = app.settledRect(QStringLiteral("linkField"));
    QVERIFY(session.runTool(QStringLiteral("xdotool"),
        { "mousemove", "--sync", QString::number(box.left() + 4), QString::number(box.center().y()),
            "mousedown", "1", "mousemove", "--sync", QString::number(box.right() - 4),
            QString::number(box.center().y()), "mouseup", "1" }));
    QVERIFY(!primary(session).contains(link));

    // The key masked again: nothing to copy or cut.
    QVERIFY(app.click(QStringLiteral("methodSegment0")));
    QVERIFY(app.click(QStringLiteral("revealButton")));
    QVERIFY(app.click(QStringLiteral("secretField")));
    QVERIFY(app.pressKey(QStringLiteral("ctrl+a")));
    QVERIFY(app.pressKey(QStringLiteral("ctrl+c")));
    QVERIFY(app.pressKey(QStringLiteral("ctrl+x")));
    app.screenshot(QStringLiteral("key masked"), editorSheet);
    QCOMPARE(app.item(QStringLiteral("secretField")).value("text").toString(), key);
    QCOMPARE(clipboard(session), QString());
    QVERIFY(!primary(session).contains(key));
    QVERIFY(app.quit());
}

// An expired sign-in over the cached vault: nothing can be changed, the cards
// still copy; "Sign In Again" signs in, its sheet closes and the actions return.
void TestE2EVault::expiredSignIn()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 2);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));
    QVERIFY(session.backend().revokeUser(account.userID));

    KivoAppProcess app(session, QStringLiteral("vault-expired"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("sessionExpiredNotice")));
    QVERIFY(!app.item(QStringLiteral("addButton")).value("enabled").toBool());
    QVERIFY(!app.item(QStringLiteral("importButton")).value("enabled").toBool());
    QVERIFY(app.click(QStringLiteral("entryCard0")));
    QTRY_VERIFY_WITH_TIMEOUT(clipboard(session).size() == 6, 5000);
    QVERIFY(rightClick(app, session, QStringLiteral("entryCard1")));
    QVERIFY(app.waitForItem(QStringLiteral("copyMenuItem")));
    QVERIFY(!app.item(QStringLiteral("editMenuItem")).value("found").toBool());
    QVERIFY(!app.item(QStringLiteral("deleteMenuItem")).value("found").toBool());
    QVERIFY(app.pressKey(QStringLiteral("Escape")));
    QTRY_VERIFY(!app.item(QStringLiteral("copyMenuItem")).value("found").toBool());
    app.screenshot(QStringLiteral("expired"));

    QVERIFY(app.click(QStringLiteral("signInAgainButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("reauthenticationSheet")));
    QVERIFY(app.click(QStringLiteral("passwordField")));
    QVERIFY(app.typeText(account.password));
    app.screenshot(QStringLiteral("sign in again"), QStringLiteral("reauthenticationSheet"));
    QVERIFY(app.pressKey(QStringLiteral("Return")));
    QVERIFY(app.waitForWindow(QStringLiteral("reauthenticationSheet"), false));
    QTRY_VERIFY_WITH_TIMEOUT(
        !app.item(QStringLiteral("sessionExpiredNotice")).value("found").toBool(), 10000);
    QTRY_VERIFY(app.item(QStringLiteral("addButton")).value("enabled").toBool());
    QVERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());
    QVERIFY(app.quit());
}

// An empty vault offers to add the first entry. With the lock on, the editor
// open and the window minimised: the lock screen, and no editor left over it.
void TestE2EVault::lockTakesTheEditor()
{
    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 0);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("vault-lock"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("emptyState")));
    QTRY_VERIFY(app.item(QStringLiteral("emptyAddButton")).value("enabled").toBool());
    QVERIFY(app.item(QStringLiteral("emptyImportButton")).value("enabled").toBool());
    app.screenshot(QStringLiteral("empty vault"));
    app.setLockOn();
    // A loaded machine has lost this first click now and then; one more
    // click cannot open a second editor, the sheet being modal.
    QVERIFY(app.click(QStringLiteral("emptyAddButton")));
    if (!app.waitForWindow(editorSheet, true, 5000))
        QVERIFY(app.click(QStringLiteral("emptyAddButton")));
    QVERIFY2(app.waitForWindow(editorSheet), qPrintable(app.errorString()));
    app.screenshot(QStringLiteral("add provider"), editorSheet);
    QVERIFY(session.runTool(
        QStringLiteral("xdotool"), { QStringLiteral("windowminimize"), windowId(app, mainWindow) }));
    QVERIFY2(app.waitForRoute(QStringLiteral("LocalLock")), qPrintable(app.errorString()));
    QVERIFY(app.waitForWindow(editorSheet, false));
    QVERIFY(app.quit());
}

// A capture tool first on the PATH hands over a picture of a setup code: the
// window steps aside and comes back (the lock, on, does not take the vault),
// the entry is added, the tool's folder is private and nothing is left in it.
// A cancelled capture shows nothing.
void TestE2EVault::importFromScreen()
{
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    const QDir toolDir(tools.path());
    QFile maim(toolDir.filePath(QStringLiteral("maim")));
    QVERIFY(maim.open(QIODevice::WriteOnly));
    maim.write(R"sh(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
for last; do :; done
stat -c %a "$(dirname "$last")" > "$here/folder-mode"
echo "$(dirname "$last")" > "$here/folder"
case "$(cat "$here/behaviour")" in
copy) cp "$here/capture.png" "$last" ;;
cancel) exit 1 ;;
esac
exit 0
)sh");
    maim.close();
    QVERIFY(maim.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString link
        = QStringLiteral("otpauth://totp/Scanned:eve@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Scanned");
    QVERIFY(QRCodeImages::withCodes({ link }, 6).save(toolDir.filePath(QStringLiteral("capture.png"))));
    auto behave = [&](const QByteArray &behaviour) {
        QFile file(toolDir.filePath(QStringLiteral("behaviour")));
        return file.open(QIODevice::WriteOnly) && file.write(behaviour) == behaviour.size();
    };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toLocal8Bit() + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    KivoAppProcess app(session, QStringLiteral("vault-import"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));
    QTRY_VERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());
    // Stepping aside for the capture is not leaving Kivo: the vault stays open.
    app.setLockOn();

    auto minimised = [&] { return app.window(mainWindow).value("minimised").toBool(); };
    QVERIFY(behave("copy"));
    QVERIFY(app.click(QStringLiteral("importButton")));
    QTRY_VERIFY_WITH_TIMEOUT(minimised(), 5000);
    app.advance(0.3);
    QTRY_VERIFY_WITH_TIMEOUT(!minimised() && app.window(mainWindow).value("visible").toBool(), 10000);
    QVERIFY(
        app.waitForState([](const QJsonObject &state) { return state.value("entryCount").toInt() == 2; }));
    QVERIFY(waitForDocuments(session, account, 2));
    QTRY_VERIFY(app.waitForItem(QStringLiteral("entryCard1")));
    QCOMPARE(app.state().value("errorMessage").toString(), QString());
    QFile mode(toolDir.filePath(QStringLiteral("folder-mode")));
    QVERIFY(mode.open(QIODevice::ReadOnly));
    QCOMPARE(mode.readAll().trimmed(), QByteArray("700"));
    QFile folder(toolDir.filePath(QStringLiteral("folder")));
    QVERIFY(folder.open(QIODevice::ReadOnly));
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(folder.readAll().trimmed())));
    app.screenshot(QStringLiteral("imported"));

    // Escape in the real tool ends it with status 1: nothing to say.
    QVERIFY(behave("cancel"));
    const QString ranMark = toolDir.filePath(QStringLiteral("folder"));
    QFile::remove(ranMark);
    // The tool runs once the window has stepped aside for 0.3 s; a cancelled
    // tool can bring it back before a look at the window would see it away,
    // so wait for the tool itself. Just after the window came back, a click
    // can miss the button (its place is not settled yet): click again, which
    // an import under way ignores.
    for (int click = 0; click < 5 && !QFile::exists(ranMark); ++click) {
        QVERIFY(app.click(QStringLiteral("importButton")));
        for (int wait = 0; wait < 10 && !QFile::exists(ranMark); ++wait) {
            app.advance(0.3);
            QTest::qWait(200);
        }
    }
    QVERIFY(QFile::exists(ranMark));
    QTRY_VERIFY_WITH_TIMEOUT(!minimised(), 10000);
    QTRY_VERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());
    QVERIFY(app.item(QStringLiteral("addButton")).value("enabled").toBool());
    QCOMPARE(app.state().value("errorMessage").toString(), QString());
    QVERIFY(!app.item(QStringLiteral("errorNotice")).value("found").toBool());
    QCOMPARE(app.route(), QStringLiteral("Vault"));

    // With the backend stopped the scanned entry comes back in the editor,
    // its key included; with the backend back, Save adds it.
    QVERIFY(session.backend().stop());
    QVERIFY(behave("copy"));
    QFile::remove(ranMark);
    for (int click = 0; click < 5 && !QFile::exists(ranMark); ++click) {
        QVERIFY(app.click(QStringLiteral("importButton")));
        for (int wait = 0; wait < 10 && !QFile::exists(ranMark); ++wait) {
            app.advance(0.3);
            QTest::qWait(200);
        }
    }
    QVERIFY(QFile::exists(ranMark));
    QVERIFY2(app.waitForItem(QStringLiteral("saveFailureNote"), 20000), qPrintable(app.errorString()));
    QCOMPARE(app.item(QStringLiteral("issuerField")).value("text").toString(), QStringLiteral("Scanned"));
    QCOMPARE(
        app.item(QStringLiteral("nameField")).value("text").toString(), QStringLiteral("eve@example.com"));
    QCOMPARE(
        app.item(QStringLiteral("secretField")).value("text").toString(), QStringLiteral("JBSWY3DPEHPK3PXP"));
    QVERIFY(app.item(QStringLiteral("saveFailureNote"))
                .value("text")
                .toString()
                .startsWith(QStringLiteral("This entry from the QR code wasn't saved. ")));
    QTest::qWait(300); // the sheet follows its content
    app.screenshot(QStringLiteral("import failed"), QStringLiteral("providerEditorSheet"));
    QVERIFY(session.backend().restart());
    QVERIFY(app.click(QStringLiteral("saveButton")));
    QVERIFY(app.waitForWindow(QStringLiteral("providerEditorSheet"), false));
    QVERIFY(waitForDocuments(session, account, 3));
    QVERIFY(app.quit());
}

void TestE2EVault::selectWithMaim_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("entries");
    QTest::newRow("dragged over the code") << false << 2;
    QTest::newRow("escape") << true << 1;
}

// maim as installed (its selection is slop's): a setup code shown in another
// window, the import started from the toolbar, and the code selected with a
// drag of the mouse or the selection left with Escape. Either way the window
// comes back and the toolbar works again; only the drag adds the entry.
void TestE2EVault::selectWithMaim()
{
    QFETCH(bool, escape);
    QFETCH(int, entries);
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("maim")).isEmpty(), "maim is not installed");

    E2ESession session;
    QVERIFY2(session.start(), qPrintable(session.errorString()));
    const SeededAccount account = SeededAccount::create(session, 1);
    QVERIFY2(account.isValid(), qPrintable(account.errorString));

    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QString picture = pictures.filePath(QStringLiteral("setup-code.png"));
    const QImage code = QRCodeImages::withCodes(
        { QStringLiteral("otpauth://totp/Grabbed:eve@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Grabbed") },
        6);
    QVERIFY(code.save(picture));
    const QRect shown(QPoint(600, 200), code.size());
    QProcess pictureWindow;
    pictureWindow.setProcessEnvironment(session.applicationEnvironment());
    pictureWindow.start(QStringLiteral(KIVO_PICTURE_WINDOW),
        { picture, QString::number(shown.x()), QString::number(shown.y()) });
    const auto closePicture = qScopeGuard([&] {
        pictureWindow.closeWriteChannel();
        if (!pictureWindow.waitForFinished(3000))
            pictureWindow.kill();
    });
    QVERIFY(pictureWindow.waitForReadyRead(10000));
    QCOMPARE(pictureWindow.readLine().trimmed(), QByteArray("shown"));

    KivoAppProcess app(session, QStringLiteral("vault-maim"));
    QVERIFY2(app.start(), qPrintable(app.errorString()));
    QVERIFY2(app.waitForRoute(QStringLiteral("Vault")), qPrintable(app.errorString()));
    QVERIFY(app.waitForItem(QStringLiteral("entryCard0")));
    QTRY_VERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());

    const auto window = [&] { return app.window(mainWindow); };
    const QString kivo = QString::number(app.processId());
    const auto xdotool
        = [&](const QStringList &arguments) { return session.runTool(QStringLiteral("xdotool"), arguments); };
    // slop reads where the pointer is when it notices the press, so the
    // pauses keep a loaded machine from starting the selection mid-drag.
    const auto select = [&] {
        if (escape)
            return xdotool({ "key", "Escape" });
        // Somewhere else first: a synced move to where the pointer already is never returns.
        const QRect selected = shown.adjusted(4, 4, -4, -4);
        return xdotool({ "mousemove", "0", "0" })
            && xdotool(
                { "mousemove", "--sync", QString::number(selected.left()), QString::number(selected.top()) })
            && xdotool({ "mousedown", "1" }) && xdotool({ "sleep", "0.3" })
            && xdotool({ "mousemove", "--sync", QString::number(selected.center().x()),
                QString::number(selected.center().y()) })
            && xdotool({ "mousemove", "--sync", QString::number(selected.right()),
                QString::number(selected.bottom()) })
            && xdotool({ "sleep", "0.3" }) && xdotool({ "mouseup", "1" });
    };
    const auto back
        = [&] { return !window().value("minimised").toBool() && window().value("visible").toBool(); };
    const auto importBySelection = [&] {
        if (!app.click(QStringLiteral("importButton"))
            || !QTest::qWaitFor([&] { return window().value("minimised").toBool(); }, 5000))
            return false;
        app.advance(0.3);
        if (!QTest::qWaitFor(
                [&] {
                    return session.runTool(QStringLiteral("pgrep"), { "-x", "-P", kivo, "maim" });
                },
                10000))
            return false;
        // slop takes the pointer and keyboard a moment after maim starts; input
        // sent before that goes to the windows below, and maim keeps waiting.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!select())
                return false;
            if (QTest::qWaitFor(back, 1500))
                return true;
        }
        return false;
    };
    const QString noCodes = QStringLiteral("No QR codes were found in the selected area.");
    const auto selectedNoCode = [&] {
        const auto missed = [&] { return app.state().value("errorMessage").toString() == noCodes; };
        (void)QTest::qWaitFor(
            [&] { return missed() || app.state().value("entryCount").toInt() == entries; }, 10000);
        return missed();
    };
    QVERIFY(importBySelection());
    // On a loaded machine slop can still see the press late and select part of
    // the code; a drag that missed it is tried again, a few times at most.
    for (int retry = 0; retry < 3 && !escape && selectedNoCode(); ++retry) {
        QTRY_VERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());
        QVERIFY(importBySelection());
    }
    QTRY_VERIFY(app.item(QStringLiteral("importButton")).value("enabled").toBool());
    QVERIFY(app.item(QStringLiteral("addButton")).value("enabled").toBool());
    QVERIFY2(app.waitForState([entries](const QJsonObject &state) {
        return state.value("entryCount").toInt() == entries;
    }),
        qPrintable(app.state().value("errorMessage").toString()));
    QVERIFY(waitForDocuments(session, account, entries));
    QTRY_VERIFY(cardLabels(app, entries).contains(QStringLiteral("Grabbed")) == !escape);
    QCOMPARE(app.state().value("errorMessage").toString(), QString());
    QVERIFY(!app.item(QStringLiteral("errorNotice")).value("found").toBool());
    app.screenshot(escape ? QStringLiteral("escaped") : QStringLiteral("selected"));
    QVERIFY(app.quit());
}

QTEST_MAIN(TestE2EVault)
#include "tst_e2e_vault.moc"
