// The vault screen's decisions over a real state: the notices, what stands in
// an empty grid's place, when the vault can be changed, the sign-in sheet, the
// delete question, the import from the screen against a real backend, and the
// drafts a failed save or import gives back to the editor.
#include "Kivo/platform/QRImportError.h"
#include "Kivo/platform/QRImportService.h"
#include "Kivo/platform/ScreenCapture.h"
#include "Kivo/qml/vault/DeletePrompt.h"
#include "Kivo/qml/vault/ProviderEditorModel.h"
#include "Kivo/qml/vault/UnsavedDrafts.h"
#include "Kivo/qml/vault/VaultPresenter.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/QRCodeImages.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include <QSignalSpy>
#include <QtTest>

// Lets test rows carry entries as a column, as the lists in emptyGrid_data do.
Q_DECLARE_METATYPE(Provider)

using namespace SessionTest;
using Phase = AppState::Phase;

namespace {
// An entry with a usable key. The issuer comes before the name here, while SessionTest::entry
// takes the name first, so the two are easy to swap by mistake. The entries made here all share
// one key; tests tell them apart by id, issuer and name.
Provider stored(const QString &id, const QString &issuer, const QString &name, bool shownHere = true)
{
    Provider provider = SessionTest::entry(id, name, issuer, shownHere);
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    return provider;
}

// A made-up session for tests without a backend, where it only matters that there is one. Tests
// that save to the backend get theirs from openVault.
AuthSession someSession()
{
    return AuthSession { QStringLiteral("user"), QStringLiteral("a@example.com"), QStringLiteral("refresh") };
}

// The desktop's capture as a test scripts it: an image of QR codes, or a failure.
class ScriptedCapture : public ScreenCapture
{
public:
    QImage image;
    // When set, it wins over the image.
    std::exception_ptr failure;
    // Counts failed captures too, so a test can tell whether the desktop was asked once or twice.
    int captures = 0;

    // Lets each import through; a refused permission is scripted as a failure of the capture
    // itself.
    QCoro::Task<void> ensureAvailable() override { co_return; }
    QCoro::Task<QImage> captureSelection() override
    {
        ++captures;
        // The function is a coroutine, so what is thrown here is kept in its task and reaches the
        // code that awaits it, not the code that merely calls it.
        if (failure)
            std::rethrow_exception(failure);
        co_return image;
    }
};

// The part of the label after the colon becomes the entry's name, so these two links import as
// "dana" and "erin", the names the import tests look for.
const QString setupLink = QStringLiteral("otpauth://totp/Shop:dana?secret=JBFHX9CSUMMI2IFV&issuer=Shop");
const QString secondLink = QStringLiteral("otpauth://totp/Mail:erin?secret=KRSXG5CTMVRXEZLU&issuer=Mail");
} // namespace

class TestVaultPresenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notices_data();
    void notices();
    void emptyGrid_data();
    void emptyGrid();
    void writableRule_data();
    void writableRule();
    void writableFollowsTheSessionOnAnyPublishedChange();
    void signInSheetClosesWhenTheExpiredSignInClears();
    void appearingClearsACancellation();
    void deletePrompt_data();
    void deletePrompt();
    void editorForAddingAndEditing();
    void importFromScreen_data();
    void importFromScreen();
    void oneImportAtATime();
    void failedSaveComesBack_data();
    void failedSaveComesBack();
    void failedImportComesBack();
    void keptDraftWaitsForItsAccount();

private:
    // One process serves all the tests; those that need it each open a vault on it with openVault.
    BackendProcess m_backend;
};

void TestVaultPresenter::initTestCase()
{
    // A failure here ends the run: QtTest does not go on to the test functions when initTestCase
    // fails.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

void TestVaultPresenter::notices_data()
{
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<int>("undecryptable");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("undecryptableNotice");
    QTest::addColumn<QString>("errorNotice");

    QTest::newRow("nothing to say") << false << false << 0 << ""
                                    << ""
                                    << "";
    // The two notices are independent, so neither hides the other.
    QTest::newRow("expired and offline at once") << true << true << 0 << ""
                                                 << ""
                                                 << "";
    QTest::newRow("one undecryptable: singular")
        << false << false << 1 << ""
        << "1 synced entry couldn't be decrypted on this computer and is hidden."
        << "";
    QTest::newRow("two: plural, the digit first")
        << false << false << 2 << ""
        << "2 synced entries couldn't be decrypted on this computer and are hidden."
        << "";
    QTest::newRow("an error, verbatim") << false << false << 0 << "The server can't be reached."
                                        << ""
                                        << "The server can't be reached.";
    // A cancellation arrives as an error message like any other and is told apart by its text
    // alone.
    QTest::newRow("a cancellation is never shown") << false << false << 0 << "Cancelled"
                                                   << ""
                                                   << "";
}

void TestVaultPresenter::notices()
{
    QFETCH(bool, expired);
    QFETCH(bool, offline);
    QFETCH(int, undecryptable);
    QFETCH(QString, error);
    QFETCH(QString, undecryptableNotice);
    QFETCH(QString, errorNotice);
    TestDevice device;
    AppState state(device.environment());
    // Made before the state is filled, so it has to follow the state and not keep what it saw at
    // the start. It holds a pointer to the state and is declared after it, so it is destroyed
    // first; the other tests keep this order.
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    if (expired)
        state.setSessionExpiredEmail(QStringLiteral("a@example.com"));
    state.setIsOffline(offline);
    state.setUndecryptableEntryCount(undecryptable);
    if (!error.isEmpty())
        state.setErrorMessage(error);
    // Set for each row, as the info line has to show whatever other notices there are.
    state.setInfoMessage(QStringLiteral("Saved."));
    QCOMPARE(presenter.showsSessionExpiredNotice(), expired);
    // The sentence is the same whether or not a sign-in has expired; showsSessionExpiredNotice
    // alone decides if it is seen.
    QCOMPARE(presenter.sessionExpiredNotice(),
        QStringLiteral("Sign in again to sync. Your codes keep working on this computer in the meantime."));
    QCOMPARE(presenter.isOffline(), offline);
    QCOMPARE(presenter.undecryptableNotice(), undecryptableNotice);
    QCOMPARE(presenter.errorNotice(), errorNotice);
    QCOMPARE(presenter.infoText(), QStringLiteral("Saved."));
}

void TestVaultPresenter::emptyGrid_data()
{
    QTest::addColumn<QList<Provider>>("entries");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("displayed");
    QTest::addColumn<int>("hidden");

    // Two entries shown here and one hidden, hence 2 displayed and 1 hidden wherever no search
    // applies.
    const QList<Provider> mixed { stored("a", "GitHub", "alice"), stored("b", "GitLab", "bob", false),
        stored("c", "Slack", "carol") };
    const QList<Provider> allHidden { stored("a", "GitHub", "alice", false),
        stored("b", "Okta", "bob", false) };
    QTest::newRow("an empty vault: the welcome card")
        << QList<Provider>() << "" << int(VaultPresenter::EmptyVault) << "" << 0 << 0;
    QTest::newRow("entries show") << mixed << "" << int(VaultPresenter::None) << "" << 2 << 1;
    QTest::newRow("all hidden here") << allHidden << "" << int(VaultPresenter::AllHidden)
                                     << "All your entries are hidden on this computer. Find them below." << 0
                                     << 2;
    // The search is trimmed before it is used and before it is quoted. Its one match is hidden
    // here, so nothing is displayed, and the text speaks of the search, not of hidden entries.
    QTest::newRow("a search that matches only hidden entries")
        << mixed << "  GitLab \n"
        << int(VaultPresenter::NoMatches) << QString::fromUtf8("No matches for “GitLab”") << 0 << 1;
    // Trimmed, nothing is left of it, so it counts as no search.
    QTest::newRow("a search of spaces: all show")
        << mixed << "   " << int(VaultPresenter::None) << "" << 2 << 1;
    // A search takes precedence over the welcome card, even when there is nothing to search.
    QTest::newRow("a search in an empty vault") << QList<Provider>() << "x" << int(VaultPresenter::NoMatches)
                                                << QString::fromUtf8("No matches for “x”") << 0 << 0;
}

void TestVaultPresenter::emptyGrid()
{
    QFETCH(QList<Provider>, entries);
    QFETCH(QString, search);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, displayed);
    QFETCH(int, hidden);
    TestDevice device;
    AppState state(device.environment());
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    state.setProviders(entries);
    state.setSearchText(search);
    QCOMPARE(int(presenter.emptyKind()), kind);
    QCOMPARE(presenter.noEntriesText(), text);
    QCOMPARE(presenter.displayedCount(), displayed);
    QCOMPARE(presenter.hiddenCount(), hidden);
}

// The vault is writable when its phase is vaultReady, there is a session and no unlock is pending.
// Importing needs the same and also that the state is not busy. Each row after the first changes
// one of these conditions.
void TestVaultPresenter::writableRule_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("unlockPending");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("canImport");

    QTest::newRow("vault open and signed in")
        << int(Phase::vaultReady) << true << false << false << true << true;
    // Being busy does not make the vault read-only. A save made in the meantime is still accepted,
    // and its draft is kept if it is refused, as failedSaveComesBack shows.
    QTest::newRow("busy: no import, no show")
        << int(Phase::vaultReady) << true << false << true << true << false;
    QTest::newRow("only an expired sign-in's cache")
        << int(Phase::vaultReady) << false << false << false << false << false;
    QTest::newRow("unlock pending") << int(Phase::vaultReady) << true << true << false << false << false;
    QTest::newRow("another phase") << int(Phase::checkingAccount) << true << false << false << false << false;
}

void TestVaultPresenter::writableRule()
{
    QFETCH(int, phase);
    QFETCH(bool, session);
    QFETCH(bool, unlockPending);
    QFETCH(bool, busy);
    QFETCH(bool, writable);
    QFETCH(bool, canImport);
    TestDevice device;
    AppState state(device.environment());
    // Done before the presenter exists, because a change of session alone tells it nothing;
    // writableFollowsTheSessionOnAnyPublishedChange covers the other order.
    if (session)
        state.setCurrentSession(someSession());
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    state.setPhase(Phase(phase));
    state.setIsLocalVaultUnlockRequired(unlockPending);
    state.setIsBusy(busy);
    QCOMPARE(presenter.isWritable(), writable);
    QCOMPARE(presenter.canImport(), canImport);
    // Showing a hidden entry here follows the same rule as importing, so it has no column of its
    // own.
    QCOMPARE(presenter.canShowHere(), canImport);
}

void TestVaultPresenter::writableFollowsTheSessionOnAnyPublishedChange()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    QSignalSpy changes(&presenter, &VaultPresenter::changed);
    QVERIFY(!presenter.isWritable());
    // The session itself is not published; the next published change of any
    // kind tells the screen to read again.
    state.setCurrentSession(someSession());
    state.setSessionExpiredEmail(std::nullopt);
    state.setUndecryptableEntryCount(0);
    // At least one, because it does not matter which of the two setters published, or whether both
    // did.
    QVERIFY(changes.count() >= 1);
    QVERIFY(presenter.isWritable());
    // Counted from here, so that losing the session has to bring a signal of its own and cannot
    // pass on the earlier ones.
    const qsizetype before = changes.count();
    state.setCurrentSession(std::nullopt);
    state.setIsBusy(false);
    QVERIFY(changes.count() > before);
    QVERIFY(!presenter.isWritable());
}

void TestVaultPresenter::signInSheetClosesWhenTheExpiredSignInClears()
{
    TestDevice device;
    AppState state(device.environment());
    state.setSessionExpiredEmail(QStringLiteral("a@example.com"));
    state.setErrorMessage(QStringLiteral("The server can't be reached."));
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    presenter.signInAgain();
    // Signing in again also drops the old error, so it does not linger behind the sheet.
    QCOMPARE(state.errorMessage(), std::nullopt);
    QVERIFY(presenter.isPresentingSignIn());
    // Other changes leave the sheet up.
    state.setIsOffline(true);
    // The same address set once more is not the end of the expired sign-in. Only clearing it
    // closes the sheet.
    state.setSessionExpiredEmail(QStringLiteral("a@example.com"));
    QVERIFY(presenter.isPresentingSignIn());
    state.setSessionExpiredEmail(std::nullopt);
    QVERIFY(!presenter.isPresentingSignIn());

    // A sheet opened while no sign-in has expired stays until closed.
    presenter.setPresentingSignIn(true);
    // No sign-in has expired at this point. The sheet must close when the address goes from set to
    // cleared, not whenever it is found cleared, or this unrelated change would shut it.
    state.setIsOffline(false);
    QVERIFY(presenter.isPresentingSignIn());
}

void TestVaultPresenter::appearingClearsACancellation()
{
    TestDevice device;
    AppState state(device.environment());
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    state.setErrorMessage(QStringLiteral("Cancelled"));
    // Only the cancellation is cleared when the screen appears; the error set below has to survive
    // the same call.
    presenter.appeared();
    QCOMPARE(state.errorMessage(), std::nullopt);
    state.setErrorMessage(QStringLiteral("The server can't be reached."));
    presenter.appeared();
    QCOMPARE(state.errorMessage(), std::optional<QString>(QStringLiteral("The server can't be reached.")));
}

void TestVaultPresenter::deletePrompt_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("both") << "Bank"
                          << "savings"
                          << "Delete Bank (savings)?";
    // A name that repeats the issuer adds nothing, so the brackets are left out and the issuer's
    // spelling is used.
    QTest::newRow("the same but for case") << "Bank"
                                           << "BANK"
                                           << "Delete Bank?";
    QTest::newRow("no name") << "Bank"
                             << ""
                             << "Delete Bank?";
    // An issuer of spaces counts as none, and the name takes its place.
    QTest::newRow("issuer of spaces") << "   "
                                      << "Mail"
                                      << "Delete Mail?";
    // Without trimming, the title would have two spaces before the bracket.
    QTest::newRow("issuer with a trailing space") << "Bank "
                                                  << "savings"
                                                  << "Delete Bank (savings)?";
    QTest::newRow("neither") << ""
                             << ""
                             << "Delete ?";
}

void TestVaultPresenter::deletePrompt()
{
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    QFETCH(QString, title);
    // The `::` reaches the free function; within this class the bare name means the test itself.
    QCOMPARE(::deletePrompt(stored("x", issuer, name)), title);

    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ stored("x", issuer, name) });
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    QCOMPARE(presenter.deletePromptFor(QStringLiteral("x")), title);
    // An id the state does not hold, such as that of an entry already removed, still gets a
    // question, only without a name.
    QCOMPARE(presenter.deletePromptFor(QStringLiteral("gone")), QStringLiteral("Delete this entry?"));
}

void TestVaultPresenter::editorForAddingAndEditing()
{
    TestDevice device;
    AppState state(device.environment());
    Provider kept = stored("x", "Bank", "savings");
    // Not the usual 30 seconds of a TOTP entry, so a draft that fell back to the usual period
    // would not match.
    kept.period = 300;
    kept.isPinned = true;
    state.setProviders({ kept });
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), device.sleeper);
    ProviderEditorModel editor;
    presenter.prepareEditor(&editor, QStringLiteral("x"));
    // A setup link is only for new entries; an existing one is edited field by field.
    QVERIFY(!editor.allowsURIEntry());
    QCOMPARE(editor.draft(), ProviderDraft(kept));
    // Left in the editor on purpose: preparing the same editor for a new entry has to wipe it,
    // along with the fields of the entry edited before.
    editor.setOtpauthURI(QStringLiteral("garbage"));
    presenter.prepareEditor(&editor, QString());
    QVERIFY(editor.allowsURIEntry());
    QCOMPARE(editor.draft(), ProviderDraft());
    // save() returns false when the draft is not valid. True means only that it was sent off, not
    // that it was stored.
    QCOMPARE(editor.otpauthURI(), QString());
    // Nothing valid: nothing goes out.
    QVERIFY(!presenter.save(&editor, QString()));
}

void TestVaultPresenter::importFromScreen_data()
{
    QTest::addColumn<QStringList>("payloads");
    QTest::addColumn<int>(
        "failure"); // -1: none; else a QRImportError code; 100: a capture that would not start
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<QString>("message");

    const QString none;
    QTest::newRow("one setup code") << QStringList { setupLink } << -1 << QStringList { "dana" } << none;
    // Codes that are no setup link are passed over in silence as long as one that is can be found.
    // The next row but one has none, and only then does the user hear of it.
    QTest::newRow("setup and web code: one entry, no message")
        << QStringList { setupLink, "https://example.com" } << -1 << QStringList { "dana" } << none;
    QTest::newRow("two setup codes") << QStringList { setupLink, secondLink } << -1
                                     << QStringList { "dana", "erin" } << none;
    QTest::newRow("a web address only") << QStringList { "https://example.com" } << -1 << QStringList()
                                        << "This QR code doesn't contain a TOTP setup link.";
    // Without payloads the picture holds no codes at all, which is told apart from a code of the
    // wrong kind.
    QTest::newRow("no code in the area")
        << QStringList() << -1 << QStringList() << "No QR codes were found in the selected area.";
    QTest::newRow("cancelled: nothing shown")
        << QStringList() << int(QRImportError::Code::cancelled) << QStringList() << none;
    QTest::newRow("nothing captured") << QStringList() << int(QRImportError::Code::captureFailed)
                                      << QStringList() << "The selected screen area could not be captured.";
    QTest::newRow("no permission")
        << QStringList() << int(QRImportError::Code::capturePermissionDenied) << QStringList()
        << "Kivo needs permission to capture the screen to scan a QR code from your "
           "screen.";
    // Any other failure gets a general text that offers another way in; the tool's own words, "no
    // such tool", are not shown.
    QTest::newRow("the tool would not start")
        << QStringList() << 100 << QStringList()
        << "Kivo couldn't read a QR code from the screen. Try again, or add "
           "the provider with its setup key.";
}

void TestVaultPresenter::importFromScreen()
{
    QFETCH(QStringList, payloads);
    QFETCH(int, failure);
    QFETCH(QStringList, imported);
    QFETCH(QString, message);
    // An open vault on the real backend, with no entries, so whatever is found at the end came
    // from the import.
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    auto capture = std::make_shared<ScriptedCapture>();
    // A picture without codes is given a size of its own, 200 by 200.
    capture->image = QRCodeImages::withCodes(payloads, 4, payloads.isEmpty() ? QSize(200, 200) : QSize());
    // Tested first, because 100 is no QRImportError code and must not be cast to one below.
    if (failure == 100)
        capture->failure = std::make_exception_ptr(ScreenCaptureError("no such tool"));
    else if (failure >= 0)
        capture->failure = std::make_exception_ptr(QRImportError(QRImportError::Code(failure)));
    VaultPresenter presenter(&state, capture, open.device->sleeper);
    presenter.importFromScreen();
    // True as soon as the call returns, while the import still waits to capture; this is what
    // shuts out a second one.
    QVERIFY(presenter.isImportingQR());
    QVERIFY(!presenter.canImport());
    // The import waits for captureDelay on the manual sleeper before it captures, then saves in
    // real time. Each poll therefore advances the sleeper first and asks afterwards, so it does
    // not matter when the wait is armed.
    QTRY_VERIFY_WITH_TIMEOUT(
        (open.device->sleeper->advance(QRImportService::captureDelay), !presenter.isImportingQR()), 20000);
    QCOMPARE(capture->captures, 1);
    QStringList names;
    for (const Provider &provider : state.providers())
        names << provider.name;
    // The order of the entries is not what is tested here.
    names.sort();
    QCOMPARE(names, imported);
    QCOMPARE(state.errorMessage().value_or(QString()), message);
    // Importing is possible again after each outcome, failures included.
    QVERIFY(presenter.canImport());
}

void TestVaultPresenter::oneImportAtATime()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    state.setCurrentSession(someSession());
    auto capture = std::make_shared<ScriptedCapture>();
    // A cancelled capture ends the import before anything is saved, so this test needs no backend.
    capture->failure = std::make_exception_ptr(QRImportError(QRImportError::Code::cancelled));
    VaultPresenter presenter(&state, capture, device.sleeper);
    presenter.importFromScreen();
    // Comes while the first import still waits, and is dropped without being queued: the capture
    // count below stays at 1.
    presenter.importFromScreen();
    QTRY_VERIFY((device.sleeper->advance(QRImportService::captureDelay), !presenter.isImportingQR()));
    QCOMPARE(capture->captures, 1);
    QCOMPARE(state.errorMessage(), std::nullopt);
}

void TestVaultPresenter::failedSaveComesBack_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("opening");

    QTest::newRow("a new entry the server refused") << false << false << "This entry wasn't saved.";
    QTest::newRow("an edit the server refused") << true << false << "Your changes weren't saved.";
    // Refused by the app itself, without a failure set on the backend.
    QTest::newRow("refused while another change ran") << false << true << "This entry wasn't saved.";
}

// A save that does not reach the server keeps its draft: the next editor gets
// it back whole, key included, with why; saved again, it lands.
void TestVaultPresenter::failedSaveComesBack()
{
    QFETCH(bool, editing);
    QFETCH(bool, busy);
    QFETCH(QString, opening);
    auto open = openVault(m_backend, { stored("x", "Bank", "savings") }, QStringLiteral("r1"));
    AppState &state = *open.state;
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), open.device->sleeper);
    // A null id stands for a new entry, here and in the presenter's calls below.
    const QString id = editing ? QStringLiteral("x") : QString();
    ProviderEditorModel typed;
    presenter.prepareEditor(&typed, id);
    typed.setIssuer(QStringLiteral("Acme"));
    typed.setName(QStringLiteral("ada@acme.test"));
    typed.setSecret(QStringLiteral("GEZD GNBV GY3T QOJQ"));
    // Two ways to fail. A busy state has the app refuse the save. Otherwise the backend answers
    // the next PATCH on this user's providers with 503, once, so that the second save further down
    // can succeed.
    if (busy)
        state.setIsBusy(true);
    else
        QVERIFY(m_backend.failNext(
            m_backend.documentUrlPath(QStringLiteral("users/%1/providers").arg(open.userID())), 503, "{}", 1,
            QStringLiteral("PATCH")));
    // True in each row, as the draft is valid and goes out. The refusal comes later, so the test
    // waits for the draft to turn up in the store.
    QVERIFY(presenter.save(&typed, id));
    QTRY_VERIFY_WITH_TIMEOUT(UnsavedDrafts::of(&state)->hasDraftFor(open.userID()), 10000);
    // Ends the pretended change of the busy row, or the second save would be refused as well.
    state.setIsBusy(false);
    QVERIFY(presenter.hasUnsavedDraft());

    ProviderEditorModel reopened;
    // Fills the editor and returns the id the draft was saved under, so the caller can save it
    // again to the same entry, or as a new one when the id is null.
    QCOMPARE(presenter.reopenUnsavedDraft(&reopened), id);
    QCOMPARE(reopened.draft(), typed.draft());
    QCOMPARE(reopened.allowsURIEntry(), !editing);
    // The draft comes back as filled-in fields, so the editor opens on them even where a link
    // could be entered.
    QCOMPARE(reopened.entryMode(), ProviderEditorModel::Manual);
    const QString reason = busy ? QStringLiteral("Kivo was busy with another change. Try again.")
                                : state.errorMessage().value_or(QString());
    QVERIFY(!reason.isEmpty());
    // The note is the opening, a space and the reason, for example "This entry wasn't saved. Kivo
    // was busy with another change. Try again."
    QCOMPARE(reopened.saveFailureNote(), opening + QLatin1Char(' ') + reason);
    // Reopening takes the draft out of the store, so it is handed out once.
    QVERIFY(!presenter.hasUnsavedDraft());

    QVERIFY(presenter.save(&reopened, id));
    // The count alone proves nothing for an edit, as there is one entry before and after. The new
    // issuer shows that the save landed, and waiting for the state to be idle lets it finish.
    QTRY_VERIFY_WITH_TIMEOUT(state.providers().size() == (editing ? 1 : 2) && !state.isBusy()
            && std::any_of(state.providers().begin(), state.providers().end(),
                [](const Provider &entry) { return entry.issuer == QLatin1String("Acme"); }),
        10000);
    QVERIFY(!presenter.hasUnsavedDraft());
}

// An import the server refuses gives each of its drafts back, one editor each.
void TestVaultPresenter::failedImportComesBack()
{
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    auto capture = std::make_shared<ScriptedCapture>();
    capture->image = QRCodeImages::withCodes({ setupLink, secondLink }, 4);
    VaultPresenter presenter(&state, capture, open.device->sleeper);
    // A single refused request is enough to fail both entries, because the import saves them
    // together: neither is in the vault afterwards.
    QVERIFY(
        m_backend.failNext(m_backend.documentUrlPath(QStringLiteral("users/%1/providers").arg(open.userID())),
            503, "{}", 1, QStringLiteral("PATCH")));
    presenter.importFromScreen();
    QTRY_VERIFY_WITH_TIMEOUT(
        (open.device->sleeper->advance(QRImportService::captureDelay), !presenter.isImportingQR()), 20000);
    QVERIFY(state.providers().isEmpty());

    QStringList names;
    // Each pass has to take one draft out, or the loop would not end.
    while (presenter.hasUnsavedDraft()) {
        ProviderEditorModel editor;
        // Imported entries are new to the vault, so no id comes with them.
        QCOMPARE(presenter.reopenUnsavedDraft(&editor), QString());
        QVERIFY(editor.allowsURIEntry());
        // The key has come back too; the draft can be saved again as it stands.
        QVERIFY(editor.validDraft().has_value());
        QVERIFY2(
            editor.saveFailureNote().startsWith(QStringLiteral("This entry from the QR code wasn't saved. ")),
            qPrintable(editor.saveFailureNote()));
        names << editor.draft().name;
    }
    names.sort();
    QCOMPARE(names, (QStringList { "dana", "erin" }));
}

// A kept draft waits while the vault cannot be changed, is never given to
// another account, and goes when the account signs out.
void TestVaultPresenter::keptDraftWaitsForItsAccount()
{
    auto open = openVault(m_backend, {}, {});
    AppState &state = *open.state;
    VaultPresenter presenter(&state, std::make_shared<ScriptedCapture>(), open.device->sleeper);
    ProviderEditorModel typed;
    presenter.prepareEditor(&typed, QString());
    typed.setName(QStringLiteral("ada"));
    typed.setSecret(QStringLiteral("JBFHX9CSUMMI2IFV"));
    // A copy, needed twice: to end this session now and to sign the same account back in below.
    const auto session = state.currentSession();
    QVERIFY(session);
    // The sign-in expires with the editor open: the save is refused.
    state.handleSessionEnded(*session);
    QVERIFY(state.sessionExpiredEmail());
    // Still true, as for any valid draft; the refusal follows and puts the draft in the store.
    QVERIFY(presenter.save(&typed, QString()));
    QTRY_VERIFY(UnsavedDrafts::of(&state)->hasDraftFor(open.userID()));
    // The store has the draft, but the presenter does not offer it while the vault cannot be
    // changed.
    QVERIFY(!presenter.hasUnsavedDraft());

    // Another user id. Drafts are kept by user, so this account has none.
    state.setCurrentSession(AuthSession {
        QStringLiteral("someone else"), QStringLiteral("b@example.com"), QStringLiteral("refresh") });
    QVERIFY(!presenter.hasUnsavedDraft());
    ProviderEditorModel other;
    // Even when asked outright, the presenter gives out nothing: no id comes back and the editor
    // keeps its blank draft.
    QCOMPARE(presenter.reopenUnsavedDraft(&other), QString());
    QCOMPARE(other.draft(), ProviderDraft());

    // Signed in again.
    state.setCurrentSession(session);
    // Clearing the expired address completes the return; the draft is offered again, unchanged by
    // the other account's stay.
    state.setSessionExpiredEmail(std::nullopt);
    QVERIFY(presenter.hasUnsavedDraft());
    state.signOut();
    // Waited for, because signing out need not be finished when the call returns. The draft holds
    // a key, so it must not outlast the account's stay on this computer.
    QTRY_VERIFY(!UnsavedDrafts::of(&state)->hasDraftFor(open.userID()));
    QVERIFY(!presenter.hasUnsavedDraft());
}

QTEST_MAIN(TestVaultPresenter)
#include "tst_vaultpresenter.moc"
