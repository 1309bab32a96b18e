// The tray panel's decisions and its copy, over a real AppState whose state the
// test sets, the manual sleeper for the copied mark and a recording clipboard.
#include "Kivo/qml/windows/MenuBarPresenter.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/KivoClock.h"
#include "core/TOTPGenerator.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using Phase = AppState::Phase;

namespace {

// Entries are visible and unpinned unless told otherwise, and they all get the same secret, which
// lets rowsCarryNoSecret search the model's output for a known piece of text.
Provider entry(const QString &id, const QString &issuer, const QString &name, bool visibleOnMac = true,
    bool isPinned = false)
{
    Provider provider;
    provider.id = id;
    provider.issuer = issuer;
    provider.name = name;
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    provider.visibleOnMac = visibleOnMac;
    provider.isPinned = isPinned;
    return provider;
}

QStringList ids(const QList<Provider> &providers)
{
    QStringList list;
    for (const auto &provider : providers)
        list << provider.id;
    return list;
}

// Reads the ids through the role interface that a view uses, so the result shows the rows and
// their order as the panel would receive them.
QStringList rowIDs(const MenuBarEntryModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.data(model.index(row), MenuBarEntryModel::EntryIdRole).toString();
    return list;
}

// Stored order: pinned first, then by issuer.
const QList<Provider> stored { entry("p", "Okta", "pat", true, true), entry("a", "github", "alice"),
    entry("h", "Hidden Inc", "hank", false), entry("n", "", "Nameonly"), entry("s", "Slack", "sam lee") };

} // namespace

// Most tests build a fresh device, state and presenter, set the state directly and then read the
// presenter's answers. No sign-in or unlocking takes place. Collaborators a test does not need are
// passed as null, and only the copy tests supply a clipboard.
class TestMenuBarPresenter : public QObject
{
    Q_OBJECT

private slots:
    // The clock's correction is shared by the whole process and one test moves it by 90 s, so it
    // is cleared before each test and data row.
    void init() { KivoClock::reset(); }
    void menuProviders_data();
    void menuProviders();
    void emptyStateText_data();
    void emptyStateText();
    void statusText_data();
    void statusText();
    void listHeight_data();
    void listHeight();
    void blocksAndPinItem_data();
    void blocksAndPinItem();
    void rowTexts_data();
    void rowTexts();
    void copyTakesTheCodeOfThisMomentAndMarksTheRow();
    void copiedMarkMovesAndClearsOnTheSleeper();
    void rowsCarryNoSecret();
};

void TestMenuBarPresenter::menuProviders_data()
{
    QTest::addColumn<QString>("mainSearch");
    QTest::addColumn<QString>("panelSearch");
    QTest::addColumn<QStringList>("expected");
    // The entry h is missing because it is not visible on this computer. The others keep their
    // stored order; the panel does not sort them again.
    QTest::newRow("everything shown here, stored order") << ""
                                                         << "" << QStringList { "p", "a", "n", "s" };
    QTest::newRow("capitals find a lower-case issuer") << ""
                                                       << "GITHUB" << QStringList { "a" };
    QTest::newRow("inside the account name") << ""
                                             << "lee" << QStringList { "s" };
    QTest::newRow("a name without issuer") << ""
                                           << "nameon" << QStringList { "n" };
    QTest::newRow("hidden entries never") << ""
                                          << "hank" << QStringList {};
    // No visible entry has two spaces in a row, so an untrimmed query finds nothing. If the query
    // were trimmed, it would be empty and all four rows would show.
    QTest::newRow("spaces are searched for, untrimmed") << ""
                                                        << "  " << QStringList {};
    QTest::newRow("one space matches a name with one") << ""
                                                       << " " << QStringList { "s" };
    // The letter a occurs in each of the four visible entries, in the issuer or in the name, so
    // this row also shows that a main search can leave the list whole.
    QTest::newRow("the main window's search applies first") << "a"
                                                            << "" << QStringList { "p", "a", "n", "s" };
    // The two searches add up: "sl" keeps only Slack, and "sam" is then looked for in that
    // remainder, where it matches the account name.
    QTest::newRow("main search narrows, panel search narrows further") << "sl"
                                                                       << "sam" << QStringList { "s" };
    QTest::newRow("main search matching nothing empties the panel") << "zzz"
                                                                    << "" << QStringList {};
}

void TestMenuBarPresenter::menuProviders()
{
    QFETCH(QString, mainSearch);
    QFETCH(QString, panelSearch);
    QFETCH(QStringList, expected);
    // Declared first and so destroyed last: the state and the presenter use the device's
    // environment and sleeper for as long as they live.
    TestDevice device;
    AppState state(device.environment());
    state.setProviders(stored);
    state.setSearchText(mainSearch);
    MenuBarPresenter presenter(&state, nullptr, nullptr, device.sleeper);
    // The tester is attached before the panel search changes, so it also checks the signals the
    // model sends while its rows are replaced, and not just the final list.
    QAbstractItemModelTester tester(presenter.entries());
    presenter.setSearchText(panelSearch);
    QCOMPARE(rowIDs(*presenter.entries()), expected);
    // The same result is worked out a second time from plain lists: visibility first, then the
    // main search, then the panel search. The model and the static filter must not drift apart.
    QCOMPARE(ids(MenuBarPresenter::menuProviders(
                 state.filteredProviders(state.platform().visibleProviders(stored)), panelSearch)),
        expected);
}

// The rows fit one order of decisions. Without any entries the text is always the one about adding
// a provider. If visibility and the main search leave nothing, it is the one about hidden entries.
// Otherwise a query that is not blank is quoted, and a blank one falls back to the text about
// hidden entries.
void TestMenuBarPresenter::emptyStateText_data()
{
    QTest::addColumn<QString>("mainSearch");
    QTest::addColumn<QString>("panelSearch");
    QTest::addColumn<bool>("hasEntries");
    QTest::addColumn<bool>("allHidden");
    QTest::addColumn<QString>("expected");
    const QString hidden
        = QStringLiteral("All your entries are hidden on this computer. Open Kivo to show them here.");
    const QString none = QStringLiteral("No providers yet. Add one in the Kivo window.");
    // The query is trimmed only for display. The search itself uses the spaces as typed, as the
    // menuProviders rows show.
    QTest::newRow("no match, query trimmed, typographic quotes")
        << ""
        << "  zzz " << true << false << QStringLiteral("No matches for \u201Czzz\u201D");
    QTest::newRow("main search matches nothing, panel search empty") << "zzz"
                                                                     << "" << true << false << hidden;
    // The panel's query is not quoted here, because the main search had already emptied the list
    // before the panel search was applied.
    QTest::newRow("main search matches nothing, panel searching too") << "zzz"
                                                                      << "a" << true << false << hidden;
    QTest::newRow("no entries at all") << ""
                                       << "" << false << false << none;
    QTest::newRow("no entries, searching") << ""
                                           << "abc" << false << false << none;
    QTest::newRow("all hidden") << ""
                                << "" << true << true << hidden;
    // Three spaces match neither entry, so the list is empty, but once trimmed there is nothing
    // left to quote.
    QTest::newRow("only spaces fall back to the plain texts") << ""
                                                              << "   " << true << false << hidden;
}

void TestMenuBarPresenter::emptyStateText()
{
    QFETCH(QString, mainSearch);
    QFETCH(QString, panelSearch);
    QFETCH(bool, hasEntries);
    QFETCH(bool, allHidden);
    QFETCH(QString, expected);
    TestDevice device;
    AppState state(device.environment());
    QList<Provider> entries;
    if (hasEntries)
        entries = { entry("a", "GitHub", "alice", !allHidden), entry("b", "Slack", "bob", !allHidden) };
    state.setProviders(entries);
    state.setSearchText(mainSearch);
    MenuBarPresenter presenter(&state, nullptr, nullptr, device.sleeper);
    presenter.setSearchText(panelSearch);
    // The text is only of use for an empty list, so each row has to produce one; otherwise the
    // expected text would be checked in a situation the panel never shows it in.
    QCOMPARE(presenter.entries()->count(), 0);
    QCOMPARE(presenter.emptyStateText(), expected);
}

void TestMenuBarPresenter::statusText_data()
{
    QTest::addColumn<Phase>("phase");
    // The optional keeps "no error" apart from an error with an empty message, and matches what
    // the state's setter takes.
    QTest::addColumn<std::optional<QString>>("startupError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("signed out") << Phase::signedOut << std::optional<QString>()
                                << "Sign in to Kivo to see your codes here.";
    QTest::newRow("checking") << Phase::checkingAccount << std::optional<QString>()
                              << QStringLiteral("Checking your account\u2026");
    // An error replaces the progress text within the same phase, so a failed start does not look
    // like an endless check.
    QTest::newRow("checking with a start-up error")
        << Phase::checkingAccount << std::optional<QString>("The server can't be reached.")
        << "The server can't be reached.";
    QTest::newRow("recovery setup") << Phase::recoverySetup << std::optional<QString>()
                                    << "Unlock your vault in the Kivo window to see your codes here.";
    QTest::newRow("recovery unlock") << Phase::recoveryUnlock << std::optional<QString>()
                                     << "Unlock your vault in the Kivo window to see your codes here.";
}

void TestMenuBarPresenter::statusText()
{
    QFETCH(Phase, phase);
    QFETCH(std::optional<QString>, startupError);
    QFETCH(QString, expected);
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(phase);
    state.setStartupErrorMessage(startupError);
    MenuBarPresenter presenter(&state, nullptr, nullptr, device.sleeper);
    QCOMPARE(presenter.statusText(), expected);
    // In these phases neither the vault nor the lock block may appear, which leaves the status
    // text to stand alone.
    QVERIFY(!presenter.showsVault());
    QVERIFY(!presenter.isLocked());
}

void TestMenuBarPresenter::listHeight_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<double>("expected");
    // The floor of 44 applies while nothing has been measured, so the list does not start out with
    // no height at all.
    QTest::newRow("nothing measured yet") << 0.0 << 44.0;
    QTest::newRow("one row and its padding") << 46.0 << 46.0;
    // The measured heights follow 40 per row plus 6 of padding: 8 * 40 + 6 = 326. A ninth row
    // would need 366 and already exceed the limit of 350, so the list scrolls from there on.
    QTest::newRow("eight rows") << 326.0 << 326.0;
    QTest::newRow("ten rows scroll") << 406.0 << 350.0;
    QTest::newRow("far too tall") << 4000.0 << 350.0;
}

void TestMenuBarPresenter::listHeight()
{
    QFETCH(double, measured);
    QFETCH(double, expected);
    // The height depends only on the measured value, so the presenter must be constructible and
    // usable here with no state, clipboard or sleeper.
    MenuBarPresenter presenter(nullptr, nullptr, nullptr, nullptr);
    presenter.setListHeight(measured);
    QCOMPARE(presenter.panelListHeight(), expected);
}

void TestMenuBarPresenter::blocksAndPinItem_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<bool>("unlockRequired");
    QTest::addColumn<bool>("showsVault");
    QTest::addColumn<bool>("isLocked");
    QTest::addColumn<bool>("canPin");
    // Pinning needs all three at once: an open vault, a session and no expiry. The next two rows
    // each take away one of these and still show the vault, so codes stay readable while pinning
    // is off.
    QTest::newRow("open vault, signed in")
        << Phase::vaultReady << true << false << false << true << false << true;
    QTest::newRow("open vault, expired session")
        << Phase::vaultReady << true << true << false << true << false << false;
    QTest::newRow("open vault, no session")
        << Phase::vaultReady << false << false << false << true << false << false;
    // A locked vault has the same phase as an open one. The unlock flag alone decides between the
    // two blocks, and they never show together.
    QTest::newRow("locked vault") << Phase::vaultReady << true << false << true << false << true << false;
    // Here both blocks are off, even though a session exists: the phase has to be vaultReady
    // before either can appear.
    QTest::newRow("recovery") << Phase::recoveryUnlock << true << false << false << false << false << false;
    QTest::newRow("signed out") << Phase::signedOut << false << false << false << false << false << false;
}

void TestMenuBarPresenter::blocksAndPinItem()
{
    QFETCH(Phase, phase);
    QFETCH(bool, hasSession);
    QFETCH(bool, expired);
    QFETCH(bool, unlockRequired);
    QFETCH(bool, showsVault);
    QFETCH(bool, isLocked);
    QFETCH(bool, canPin);
    TestDevice device;
    AppState state(device.environment());
    if (hasSession)
        state.setCurrentSession(AuthSession { "u1", "u1@example.com", "refresh" });
    // The session object stays in place when it expires; the remembered address is what marks it,
    // so canPin has to look at both.
    if (expired)
        state.setSessionExpiredEmail(QStringLiteral("u1@example.com"));
    state.setPhase(phase);
    state.setIsLocalVaultUnlockRequired(unlockRequired);
    MenuBarPresenter presenter(&state, nullptr, nullptr, device.sleeper);
    QCOMPARE(presenter.showsVault(), showsVault);
    QCOMPARE(presenter.isLocked(), isLocked);
    QCOMPARE(presenter.canPin(), canPin);
}

void TestMenuBarPresenter::rowTexts_data()
{
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("accessible");
    // With an issuer the title is the issuer, and the account name moves into the help text.
    QTest::newRow("issuer and name") << "GitHub"
                                     << "alice"
                                     << "GitHub" << QStringLiteral("alice \u00B7 click to copy the code")
                                     << "GitHub, click to copy the code";
    // Without an issuer the name becomes the title, so the help text leaves it out instead of
    // repeating it. Its spaces are kept, which is why the accessible text has one before the
    // comma.
    QTest::newRow("name only, untrimmed") << ""
                                          << " bob "
                                          << " bob "
                                          << "Click to copy the code"
                                          << " bob , click to copy the code";
}

void TestMenuBarPresenter::rowTexts()
{
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, help);
    QFETCH(QString, accessible);
    const Provider provider = entry("x", issuer, name);
    // The three texts are static functions of the entry alone, so no presenter or state is needed.
    QCOMPARE(MenuBarPresenter::rowTitle(provider), title);
    QCOMPARE(MenuBarPresenter::helpText(provider), help);
    QCOMPARE(MenuBarPresenter::accessibleName(provider), accessible);
}

void TestMenuBarPresenter::copyTakesTheCodeOfThisMomentAndMarksTheRow()
{
    TestDevice device;
    AppState state(device.environment());
    // This secret cannot be decoded, and the eight digits show that the placeholder takes its
    // length from the entry and not from a fixed six.
    Provider broken = entry("b", "Broken", "eight", true);
    broken.secret = QStringLiteral("not base32 !");
    broken.digits = 8;
    state.setProviders({ entry("a", "GitHub", "alice"), broken });
    RecordingCopier copier;
    MenuBarPresenter presenter(&state, nullptr, &copier, device.sleeper);
    // The server runs 90 s ahead: the copy takes the code of the server's period.
    const double local = KivoClock::localNow();
    // The first argument is the server's time and the second the local time it belongs to, so
    // now() runs 90 s ahead of localNow(). That is three periods of 30 s, which puts the two
    // clocks in different code periods.
    KivoClock::update(local + 90, local);
    const Provider github = entry("a", "GitHub", "alice");
    // A period can end between this line and the copy. The code is therefore taken before and
    // after, and the copied one may equal either.
    const QString before = github.code(KivoClock::now());

    presenter.copy(QStringLiteral("a"));
    presenter.copy(QStringLiteral("b"));
    // An id that no longer exists is ignored: nothing is copied and the mark stays on b, as the
    // count of 2 and the last check show.
    presenter.copy(QStringLiteral("gone"));

    const QString after = github.code(KivoClock::now());
    QCOMPARE(copier.copies.size(), 2);
    QVERIFY(copier.copies[0] == before || copier.copies[0] == after);
    QVERIFY(copier.copies[0] != github.code(KivoClock::localNow()));
    QCOMPARE(copier.seconds[0], 60.0);
    // An entry without a usable code still counts as copied. The clipboard receives one dash per
    // digit, and the row is marked like any other.
    QCOMPARE(copier.copies[1], QStringLiteral("--------"));
    QCOMPARE(presenter.copiedProviderId(), QStringLiteral("b"));
}

void TestMenuBarPresenter::copiedMarkMovesAndClearsOnTheSleeper()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", "GitHub", "alice"), entry("b", "Slack", "bob") });
    RecordingCopier copier;
    MenuBarPresenter presenter(&state, nullptr, &copier, device.sleeper);

    presenter.copy(QStringLiteral("a"));
    // Pending events run before time is advanced, so a reset that is started through the event
    // loop counts from the moment of the copy.
    drainEvents();
    device.sleeper->advance(1.0);
    QCOMPARE(presenter.copiedProviderId(), QStringLiteral("a"));
    // B within A's 1.2 s: the mark moves at once, A's reset never clears it.
    presenter.copy(QStringLiteral("b"));
    drainEvents();
    QCOMPARE(presenter.copiedProviderId(), QStringLiteral("b"));
    // Time is now 2.0, past the 1.2 at which A's reset was due. B was copied at 1.0 and keeps the
    // mark until 2.2.
    device.sleeper->advance(1.0);
    QCOMPARE(presenter.copiedProviderId(), QStringLiteral("b"));
    // Only B's reset is still waiting; A's must not linger on the sleeper next to it.
    QCOMPARE(device.sleeper->armedCount(), 1);
    // The last 0.2 reaches 2.2, exactly B's end, so the mark clears on the deadline itself and not
    // only after it.
    device.sleeper->advance(0.2);
    drainEvents();
    QCOMPARE(presenter.copiedProviderId(), QString());
    QCOMPARE(device.sleeper->armedCount(), 0);
}

void TestMenuBarPresenter::rowsCarryNoSecret()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", "GitHub", "alice") });
    MenuBarPresenter presenter(&state, nullptr, nullptr, device.sleeper);
    const MenuBarEntryModel &model = *presenter.entries();
    const auto roles = model.roleNames();
    // Walking over roleNames() means that a role added later is checked without changing this
    // test. The start of the secret is enough to search for, so a shortened copy is found too, and
    // the failure message names the role.
    for (auto role = roles.begin(); role != roles.end(); ++role)
        QVERIFY2(!model.data(model.index(0), role.key()).toString().contains(QStringLiteral("JBSWY3DP")),
            role.value().constData());
}

// A core application is enough, since the presenter is tested without windows, and it still
// provides the event loop that drainEvents relies on.
QTEST_GUILESS_MAIN(TestMenuBarPresenter)
#include "tst_menubarpresenter.moc"
