// What the settings window's tabs and the change-passphrase sheet show and do,
// over a real state: the Security tab's slots and buttons, the Account tab's
// buttons, footer and deletion (against a real kivo-backend), the change sheet's
// hint, borders and result face, and the General tab's appearance choice.
#include "Kivo/platform/AppearancePreference.h"
#include "Kivo/qml/settings/AccountSettingsPresenter.h"
#include "Kivo/qml/settings/ChangePassphrasePresenter.h"
#include "Kivo/qml/settings/GeneralSettingsPresenter.h"
#include "Kivo/qml/settings/SecuritySettingsPresenter.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "tests/Kivo/support/SessionTestKit.h"
#include "tests/Kivo/support/TestDesktop.h"

#include "core/PasswordCrypto.h"
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;
using Slot = SecuritySettingsPresenter::FirstSlot;

namespace {

// One identity for all arranged states. arrange() builds the account profile from the same id and
// address, so session and account agree.
const AuthSession someSession { QStringLiteral("user-1"), QStringLiteral("ada@example.org"),
    QStringLiteral("refresh-token") };

// A single entry is enough, as the rows distinguish only between some entries and none.
QList<Provider> someEntries()
{
    return { entry(QStringLiteral("e1"), QStringLiteral("ada"), QStringLiteral("GitHub")) };
}

// A state put into the situation a row describes, without the network.
void arrange(AppState &state, Phase phase, bool hasSession, bool hasEntries, bool unlockPending)
{
    // Both branches write the session, so a row without one really has none.
    state.setCurrentSession(hasSession ? std::optional(someSession) : std::nullopt);
    if (hasSession)
        state.setAccount(
            AccountProfile(someSession.userID, someSession.email, true, std::nullopt, std::nullopt));
    state.setPhase(phase);
    state.setProviders(hasEntries ? someEntries() : QList<Provider> {});
    // Written last, so nothing the setters above do to the flag can outlast the row's value. The
    // lock setting itself is not touched here; tests that need it on or off set it themselves.
    state.setIsLocalVaultUnlockRequired(unlockPending);
}

using Outcome = std::optional<int>;
// An Outcome scripts one answer of the password prompt: an empty one is success, a number is the
// error code that the prompt fails with.
Outcome failed()
{
    return int(LocalAuthenticationError::Code::failed);
}

} // namespace

class TestSettingsPresenters : public QObject
{
    Q_OBJECT

private slots:
    // Starts the backend once for the whole run. If this fails, QtTest runs none of the tests
    // below.
    void initTestCase();

    void security_data();
    void security();
    void securityReadsTheSessionAgainOnAnyPublishedChange_data();
    void securityReadsTheSessionAgainOnAnyPublishedChange();
    void lockAvailabilityIsAskedOnlyWhenTheTabAsks();
    void lockSwitch_data();
    void lockSwitch();

    void account_data();
    void account();
    void accountDeletion_data();
    void accountDeletion();

    void changeForm_data();
    void changeForm();
    void changeClearsAnEarlierErrorWhenTheFormAppears();
    void refusedChangeSaysWhy_data();
    void refusedChangeSaysWhy();
    void changeResultHidesWhileLocked();

    void general_data();
    void general();

private:
    // Shared by the tests that need a server, accountDeletion and changeResultHidesWhileLocked.
    // Each of them opens its own vault on it.
    BackendProcess m_backend;
    // Lives as long as the fixture, so what its copier recorded stays there until a test clears
    // it.
    std::unique_ptr<TestDesktop> m_desktop;
    // Holds the settings file of general(), and deletes it together with the fixture.
    QTemporaryDir m_scratch;
};

void TestSettingsPresenters::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_desktop = std::make_unique<TestDesktop>();
}

void TestSettingsPresenters::security_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<bool>("hasEntries");
    QTest::addColumn<bool>("unlockPending");
    QTest::addColumn<bool>("canAuthenticate");
    QTest::addColumn<Slot>("slot");
    // In these rows "Change…" depends on the session alone: it stays available in every phase and
    // with an unlock pending, and is off in the two rows without a session.
    QTest::addColumn<bool>("canChange");
    // Adding a device needs more: a session, the phase vaultReady and no unlock pending.
    QTest::addColumn<bool>("canAddDevice");
    // Export needs entries and no unlock pending. Neither the phase nor the session matters, as
    // the rows for a cached vault show.
    QTest::addColumn<bool>("exportRow");

    QTest::newRow("open vault with entries")
        << Phase::vaultReady << true << true << false << true << Slot::LockSwitch << true << true << true;
    // An empty vault still gets the switch; the entries decide only about the export row.
    QTest::newRow("open vault without entries")
        << Phase::vaultReady << true << false << false << true << Slot::LockSwitch << true << true << false;
    // This row and the next differ only in the entries. With entries the first slot stays empty,
    // without them it carries the locked hint.
    QTest::newRow("unlock pending with entries")
        << Phase::vaultReady << true << true << true << true << Slot::NoSlot << true << false << false;
    QTest::newRow("unlock pending without entries")
        << Phase::vaultReady << true << false << true << true << Slot::LockedHint << true << false << false;
    QTest::newRow("asking for the passphrase") << Phase::recoveryUnlock << true << false << false << true
                                               << Slot::LockedHint << true << false << false;
    QTest::newRow("setting up the passphrase") << Phase::recoverySetup << true << false << false << true
                                               << Slot::LockedHint << true << false << false;
    // The entries are already visible while the account is being checked, so export works. The
    // lock switch and adding a device wait for vaultReady.
    QTest::newRow("checking the account over a cached vault")
        << Phase::checkingAccount << true << true << false << true << Slot::NoSlot << true << false << true;
    QTest::newRow("signed out") << Phase::signedOut << false << false << false << true << Slot::LockedHint
                                << false << false << false;
    // Without a way to ask for the owner's password there is no switch to offer. The rest of the
    // tab matches the first row.
    QTest::newRow("no password on this computer")
        << Phase::vaultReady << true << true << false << false << Slot::NoSlot << true << true << true;
    // The entries can still be read and exported and the lock still be switched, but what needs
    // the account is off.
    QTest::newRow("cached vault of an expired session")
        << Phase::vaultReady << false << true << false << true << Slot::LockSwitch << false << false << true;
}

void TestSettingsPresenters::security()
{
    QFETCH(Phase, phase);
    QFETCH(bool, hasSession);
    QFETCH(bool, hasEntries);
    QFETCH(bool, unlockPending);
    QFETCH(bool, canAuthenticate);

    TestDevice device;
    // Has to be set before evaluateLockAvailability(), which takes the answer that firstSlot()
    // then goes by.
    device.platform->available = canAuthenticate;
    AppState state(device.environment());
    arrange(state, phase, hasSession, hasEntries, unlockPending);
    SecuritySettingsPresenter presenter(&state);
    // Without this call the slot would be NoSlot even in an open vault, and the LockSwitch rows
    // would fail.
    presenter.evaluateLockAvailability();

    QTEST(presenter.firstSlot(), "slot");
    QTEST(presenter.canChangePassphrase(), "canChange");
    QTEST(presenter.canAddMobileDevice(), "canAddDevice");
    QTEST(presenter.showsExportRow(), "exportRow");
    QCOMPARE(presenter.lockSwitchTitle(), QStringLiteral("Ask for your password when Kivo opens"));
    QCOMPARE(presenter.lockSwitchFooter(),
        QStringLiteral("Kivo also locks when your computer sleeps or the screen locks."));
}

void TestSettingsPresenters::securityReadsTheSessionAgainOnAnyPublishedChange_data()
{
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("addDevice"); // else "Change…"

    // A phase in which the vault is closed, to show that this button needs the session and nothing
    // else. Adding a device needs vaultReady, so its row starts there.
    QTest::newRow("Change…") << Phase::recoveryUnlock << false;
    QTest::newRow("Add iPhone or iPad…") << Phase::vaultReady << true;
}

void TestSettingsPresenters::securityReadsTheSessionAgainOnAnyPublishedChange()
{
    QFETCH(Phase, phase);
    QFETCH(bool, addDevice);
    TestDevice device;
    AppState state(device.environment());
    // Everything but the session is in place, so the session alone can turn the button on.
    arrange(state, phase, false, false, false);
    SecuritySettingsPresenter presenter(&state);
    QSignalSpy changes(&presenter, &SecuritySettingsPresenter::changed);
    // Asks the presenter anew at each call, so the same lambda serves before and after the change.
    const auto enabled
        = [&] { return addDevice ? presenter.canAddMobileDevice() : presenter.canChangePassphrase(); };
    QVERIFY(!enabled());

    // The session has no signal of its own: the tab learns of it with the
    // next published change, whatever that is.
    state.setCurrentSession(someSession);
    // Proves that the signal counted next comes from the message and not from the session.
    QCOMPARE(changes.count(), 0);
    // The message has nothing to do with the Security tab, which is the point: any published
    // change makes it look again.
    state.setInfoMessage(QStringLiteral("anything"));
    QVERIFY(changes.count() > 0);
    QVERIFY(enabled());
}

void TestSettingsPresenters::lockAvailabilityIsAskedOnlyWhenTheTabAsks()
{
    TestDevice device;
    AppState state(device.environment());
    arrange(state, Phase::vaultReady, true, true, false);
    SecuritySettingsPresenter presenter(&state);
    QCOMPARE(presenter.firstSlot(), Slot::NoSlot); // not asked yet
    presenter.evaluateLockAvailability();
    QCOMPARE(presenter.firstSlot(), Slot::LockSwitch);

    // The owner's password goes away: the switch stays until the tab asks again.
    device.platform->available = false;
    // The doubled list differs from the one arrange() set, so the state publishes a change. Even
    // then the presenter keeps its earlier answer about the password.
    state.setProviders(someEntries() + someEntries());
    QCOMPARE(presenter.firstSlot(), Slot::LockSwitch);
    QSignalSpy changes(&presenter, &SecuritySettingsPresenter::changed);
    presenter.evaluateLockAvailability();
    // One signal for one changed answer, so the view can drop the switch without polling.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(presenter.firstSlot(), Slot::NoSlot);
}

void TestSettingsPresenters::lockSwitch_data()
{
    QTest::addColumn<bool>("initiallyOn");
    QTest::addColumn<Outcome>("outcome");
    // The reasons the prompt is expected to show, in order. An empty list means that no prompt
    // appears.
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("finallyOn");

    const QStringList turnOn { QStringLiteral("turn on the lock for Kivo") };
    QTest::newRow("on, right password") << false << Outcome() << turnOn << true;
    // A refused prompt leaves the lock off, and a cancelled one ends the same way.
    QTest::newRow("on, wrong password") << false << failed() << turnOn << false;
    QTest::newRow("on, prompt cancelled")
        << false << Outcome(int(LocalAuthenticationError::Code::cancelled)) << turnOn << false;
    // Turning the lock off needs no password, so the scripted outcome goes unused.
    QTest::newRow("off, no prompt") << true << Outcome() << QStringList() << false;
}

void TestSettingsPresenters::lockSwitch()
{
    QFETCH(bool, initiallyOn);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, asked);
    QFETCH(bool, finallyOn);

    TestDevice device;
    // Scripted before the toggle, since the prompt may ask for its answer as soon as the switch is
    // clicked.
    device.platform->outcomes.push_back(outcome);
    AppState state(device.environment());
    arrange(state, Phase::vaultReady, true, true, false);
    // arrange() leaves this setting alone, so the row's starting value is written here, before the
    // presenter exists.
    state.setIsLocalVaultProtectionEnabled(initiallyOn);
    SecuritySettingsPresenter presenter(&state);
    presenter.evaluateLockAvailability();

    // The switch shows only what the state holds: a click alone moves nothing.
    QList<bool> shown { initiallyOn };
    connect(&presenter, &SecuritySettingsPresenter::changed, this, [&] {
        if (shown.last() != presenter.isLockEnabled())
            shown << presenter.isLockEnabled();
    });
    presenter.toggleLock();
    // Right after the click the old value still stands, also when turning off, where no prompt is
    // in the way.
    QCOMPARE(presenter.isLockEnabled(), initiallyOn);
    // Retried because the prompt comes later. In the row that asks nothing the lists match at
    // once, and the next line does the waiting.
    QTRY_COMPARE(device.platform->reasons, asked);
    QTRY_COMPARE(presenter.isLockEnabled(), finallyOn);
    // When the lock ends as it began, the line above passes at once. Draining the events gives a
    // late, wrong change the chance to show itself before the value is read again.
    drainEvents();
    QCOMPARE(presenter.isLockEnabled(), finallyOn);
    const QList<bool> expected
        = initiallyOn == finallyOn ? QList<bool> { initiallyOn } : QList<bool> { initiallyOn, finallyOn };
    QCOMPARE(shown, expected);
}

void TestSettingsPresenters::account_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("hasEntries");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("unlockPending");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("info");
    // True for a signed-in account that is not busy; an unlock still pending does not stop it.
    QTest::addColumn<bool>("canReset");
    QTest::addColumn<bool>("exportFirst");
    // Follows the pending unlock: whoever deletes the account of a locked vault has to prove to be
    // its owner first.
    QTest::addColumn<bool>("asksFirst");
    QTest::addColumn<QString>("shownError");
    QTest::addColumn<QString>("shownInfo");

    QTest::newRow("signed in with entries") << true << true << false << false << ""
                                            << "" << true << true << false << ""
                                            << "";
    QTest::newRow("signed in without entries") << true << false << false << false << ""
                                               << "" << true << false << false << ""
                                               << "";
    // Being busy blocks the password reset alone; the offer to export first stays.
    QTest::newRow("busy") << true << true << true << false << ""
                          << "" << false << true << false << ""
                          << "";
    // An error and an information text can stand side by side, neither hiding the other.
    QTest::newRow("both messages") << true << true << false << false << "It failed."
                                   << "Email sent." << true << true << false << "It failed."
                                   << "Email sent.";
    QTest::newRow("unlock pending") << true << true << false << true << ""
                                    << "" << true << true << true << ""
                                    << "";
    // The state still holds both messages, but they belong to the signed-in form, so the presenter
    // returns empty texts.
    QTest::newRow("signed out, the hint alone")
        << false << false << false << false << "It failed."
        << "Your Kivo account and all synced data were deleted." << false << false << false << ""
        << "";
}

void TestSettingsPresenters::account()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, hasEntries);
    QFETCH(bool, busy);
    QFETCH(bool, unlockPending);
    QFETCH(QString, error);
    QFETCH(QString, info);

    TestDevice device;
    AppState state(device.environment());
    // The phase follows from signedIn, so a row cannot describe a signed-out state with an open
    // vault.
    arrange(state, signedIn ? Phase::vaultReady : Phase::signedOut, signedIn, hasEntries, unlockPending);
    state.setIsBusy(busy);
    // The table writes "no message" as an empty string, while the state knows it as nullopt.
    state.setErrorMessage(error.isEmpty() ? std::nullopt : std::optional(error));
    state.setInfoMessage(info.isEmpty() ? std::nullopt : std::optional(info));
    AccountSettingsPresenter presenter(&state);

    QCOMPARE(presenter.isSignedIn(), signedIn);
    // Signed out, the address must be empty and not the last one known.
    QCOMPARE(presenter.email(), signedIn ? someSession.email : QString());
    QTEST(presenter.canSendPasswordReset(), "canReset");
    QTEST(presenter.offersExportFirst(), "exportFirst");
    QTEST(presenter.deletionAsksOwnerFirst(), "asksFirst");
    QTEST(presenter.errorMessage(), "shownError");
    QTEST(presenter.infoMessage(), "shownInfo");
    QCOMPARE(presenter.signedOutHint(), QStringLiteral("Sign in to Kivo to see your account here."));
}

void TestSettingsPresenters::accountDeletion_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("deleted");

    // Taken from the presenter, so the test checks that this reason reaches the prompt, not how it
    // is worded.
    const QStringList deletion { AccountSettingsPresenter::deletionReason };
    // No prompt is expected here, so the scripted outcome is not used.
    QTest::newRow("unlocked, as the alert said") << false << Outcome() << QStringList() << true;
    QTest::newRow("locked, right password") << true << Outcome() << deletion << true;
    QTest::newRow("locked, wrong password") << true << failed() << deletion << false;
    QTest::newRow("locked, prompt cancelled")
        << true << Outcome(int(LocalAuthenticationError::Code::cancelled)) << deletion << false;
}

void TestSettingsPresenters::accountDeletion()
{
    QFETCH(bool, locked);
    QFETCH(Outcome, outcome);
    QFETCH(QStringList, asked);
    QFETCH(bool, deleted);

    // A vault on the real backend, opened anew for each row, since a successful deletion uses up
    // the account.
    OpenVault vault = openVault(m_backend, {}, {});
    AppState &state = *vault.state;
    QCOMPARE(state.phase(), Phase::vaultReady);
    // Queued before the lock and the deletion, so the answer is ready when the prompt comes.
    vault.device->platform->outcomes.push_back(outcome);
    if (locked) {
        // The setting has to be on first, because lockVaultIfProtected() goes by it. The check
        // after it makes sure that the row really starts locked.
        state.setIsLocalVaultProtectionEnabled(true);
        state.lockVaultIfProtected();
        QVERIFY(state.isLocalVaultUnlockRequired());
    }
    AccountSettingsPresenter presenter(&state);
    QCOMPARE(presenter.deletionAsksOwnerFirst(), locked);

    presenter.deleteAccount();
    // The two outcomes need different waits. A deletion ends in a change of phase that can be
    // waited for; a refusal changes nothing, so the test waits for the prompt and then drains the
    // events.
    if (deleted) {
        QTRY_COMPARE(state.phase(), Phase::signedOut);
        QVERIFY(!presenter.isSignedIn());
        QCOMPARE(presenter.errorMessage(), QString()); // the footer belongs to the signed-in form
    } else {
        QTRY_COMPARE(vault.device->platform->reasons, asked);
        drainEvents();
        // A refusal must also clear the busy state, or the form would stay blocked.
        QVERIFY(!state.isBusy());
        QCOMPARE(state.phase(), Phase::vaultReady);
        QVERIFY(presenter.isSignedIn());
    }
    // Covers the deleted rows too, whose branch has not looked at the prompt: unlocked must have
    // asked nothing, locked exactly once.
    QCOMPARE(vault.device->platform->reasons, asked);
    // The server has the last word: signing in works exactly when the account was not deleted.
    // This catches a client that signs out without deleting.
    QCOMPARE(m_backend.signIn(vault.email()).isValid(), !deleted);
}

void TestSettingsPresenters::changeForm_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("repetition");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("hintWarns");
    // The first field warns about its own content only, and the second only about a repetition
    // that differs. No row has both borders on.
    QTest::addColumn<bool>("firstBorder");
    QTest::addColumn<bool>("secondBorder");
    QTest::addColumn<bool>("canSubmit");

    const QString rule = QStringLiteral("At least 12 characters, e.g. a few unrelated words.");
    const QString mismatch = QStringLiteral("The passphrases don't match.");
    const QString valid = QStringLiteral("river stone lantern");
    // Eleven characters with the space, one below the minimum of 12.
    const QString shortOne = QStringLiteral("eleven char");
    // The rows below dereference this optional. Should the rule change and accept the text, the
    // test stops here instead of reading an empty value.
    QVERIFY(PasswordCrypto::passphraseIssue(shortOne));

    QTest::newRow("both empty") << ""
                                << "" << false << rule << false << false << false << false;
    QTest::newRow("too short") << shortOne << "" << false << *PasswordCrypto::passphraseIssue(shortOne)
                               << true << true << false << false;
    // The repetition matches, so only the first field warns: repeating a short passphrase does not
    // make it acceptable.
    QTest::newRow("too short, repeated")
        << shortOne << shortOne << false << *PasswordCrypto::passphraseIssue(shortOne) << true << true
        << false << false;
    // An empty repetition is not yet a mismatch, so nothing warns while the user is still typing,
    // but the form cannot be submitted.
    QTest::newRow("valid, repetition empty")
        << valid << "" << false << rule << false << false << false << false;
    QTest::newRow("valid, repetition differs")
        << valid << "river stone" << false << mismatch << true << false << true << false;
    // Spaces count: nothing is trimmed before the two are compared.
    QTest::newRow("repetition has a trailing space")
        << valid << valid + " " << false << mismatch << true << false << true << false;
    // The comparison works the other way round too. The empty first field is not marked; the
    // filled second one is.
    QTest::newRow("only a repetition") << "" << valid << false << mismatch << true << false << true << false;
    QTest::newRow("valid and repeated") << valid << valid << false << rule << false << false << false << true;
    // Busy takes away the button alone; the hint and the borders stay as they were.
    QTest::newRow("valid and repeated, while busy")
        << valid << valid << true << rule << false << false << false << false;
    // The space is part of the passphrase, so the same text with a space in both fields is a
    // match.
    QTest::newRow("trailing space, repeated exactly")
        << valid + " " << valid + " " << false << rule << false << false << false << true;
}

void TestSettingsPresenters::changeForm()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, repetition);
    QFETCH(bool, busy);

    TestDevice device;
    AppState state(device.environment());
    arrange(state, Phase::vaultReady, true, true, false);
    // Set before the presenter is made, so its title and button are judged from the first read.
    state.setIsBusy(busy);
    ChangePassphrasePresenter presenter(&state);
    presenter.setPassphrase(passphrase);
    presenter.setConfirmPassphrase(repetition);

    QTEST(presenter.hint(), "hint");
    QTEST(presenter.hintWarns(), "hintWarns");
    QTEST(presenter.passphraseFieldWarns(), "firstBorder");
    QTEST(presenter.confirmFieldWarns(), "secondBorder");
    QTEST(presenter.canSubmit(), "canSubmit");
    QCOMPARE(
        presenter.submitTitle(), busy ? QStringLiteral("Changing…") : QStringLiteral("Change Passphrase"));
}

void TestSettingsPresenters::changeClearsAnEarlierErrorWhenTheFormAppears()
{
    TestDevice device;
    AppState state(device.environment());
    arrange(state, Phase::vaultReady, true, true, false);
    state.setErrorMessage(QStringLiteral("Left by another screen."));
    ChangePassphrasePresenter presenter(&state);
    // Building the presenter does not clear the message; that is left to formAppeared().
    QCOMPARE(presenter.formMessage(), QStringLiteral("Left by another screen."));
    presenter.formAppeared();
    // The message is cleared in the shared state and not just hidden by this form, so it does not
    // come back on another screen.
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(presenter.formMessage(), QString());
}

void TestSettingsPresenters::refusedChangeSaysWhy_data()
{
    // In each row the form is filled in correctly and something in the state stands in the way:
    // the phase, a missing session or a pending unlock.
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<bool>("unlockPending");

    QTest::newRow("unlock pending") << Phase::vaultReady << true << true;
    QTest::newRow("asking for the passphrase") << Phase::recoveryUnlock << true << false;
    QTest::newRow("checking the account") << Phase::checkingAccount << true << false;
    QTest::newRow("no session") << Phase::vaultReady << false << false;
}

void TestSettingsPresenters::refusedChangeSaysWhy()
{
    QFETCH(Phase, phase);
    QFETCH(bool, hasSession);
    QFETCH(bool, unlockPending);

    TestDevice device;
    AppState state(device.environment());
    arrange(state, phase, hasSession, true, unlockPending);
    ChangePassphrasePresenter presenter(&state);
    // Comes before submit(), as it clears the message: called afterwards it would wipe the refusal
    // the test waits for.
    presenter.formAppeared();
    const QString typed = QStringLiteral("river stone lantern");
    presenter.setPassphrase(typed);
    presenter.setConfirmPassphrase(typed);
    QVERIFY(presenter.canSubmit()); // the button stays usable: the state decides

    presenter.submit();
    // Retried, since the answer may come after submit() has returned. All four causes give the
    // same text.
    QTRY_COMPARE(presenter.formMessage(), ChangePassphrasePresenter::refusalMessage());
    QVERIFY(!presenter.hasResult());
    QCOMPARE(presenter.passphrase(), typed); // the fields stay
    QVERIFY(presenter.canSubmit());
}

void TestSettingsPresenters::changeResultHidesWhileLocked()
{
    OpenVault vault = openVault(m_backend, {}, {});
    AppState &state = *vault.state;
    // Taken before the change. A new passphrase wraps the same vault key anew, so this value must
    // come out again below.
    const QByteArray vaultKey = state.cachedVaultKey()->key;
    // Nothing locks yet. It lets lockVaultIfProtected() take effect further down, once the result
    // is on screen.
    state.setIsLocalVaultProtectionEnabled(true);
    RecordingCopier &copier = m_desktop->copier();
    // The copier is shared by the whole fixture, so both lists start empty and the comparisons at
    // the end can be exact.
    copier.copies.clear();
    copier.seconds.clear();

    ChangePassphrasePresenter presenter(&state);
    presenter.formAppeared();
    // The trailing space is deliberate: trimming it anywhere on the way would show in the result
    // or break the unwrapping.
    const QString typed = QStringLiteral("river stone lantern, then a space ");
    presenter.setPassphrase(typed);
    presenter.setConfirmPassphrase(typed);
    presenter.submit();
    // The change goes through the real backend and the real key wrapping, so it gets far longer
    // than the usual five seconds of a retry.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.hasResult(), 20000);
    QCOMPARE(presenter.resultText(), typed); // exactly as typed, the space included
    QCOMPARE(presenter.resultMessage(), QString());
    // The server's wrapped key opens with the passphrase shown.
    const auto account = m_backend.signIn(vault.email());
    // Read with the token of a fresh sign-in, so the document comes from the server and not from
    // what the client remembers.
    const auto document = m_backend.getDocument(QStringLiteral("users/") + account.localId, account.idToken);
    // A step missing from the JSON gives an empty object and in the end an empty string, so the
    // check after it catches any gap in the path.
    const QString wrapped = document.json[QStringLiteral("fields")]
                                .toObject()[QStringLiteral("wrappedVaultKey")]
                                .toObject()[QStringLiteral("stringValue")]
                                .toString();
    QVERIFY(!wrapped.isEmpty());
    // Ties the parts together: the passphrase on screen opens the key on the server, and the key
    // is still the one from before the change.
    QCOMPARE(PasswordCrypto::unwrapVaultKey(wrapped, typed), vaultKey);

    // The vault locks: the passphrase leaves the screen and cannot be copied.
    state.lockVaultIfProtected();
    // The result is hidden, not dropped, as the unlock further down shows.
    QVERIFY(presenter.isResultHidden());
    QCOMPARE(presenter.resultText(), QStringLiteral("Unlock Kivo to see the new passphrase again."));
    // Called directly, as if the button were still there: the refusal has to come from the
    // presenter and not from the view.
    presenter.copyPassphrase();
    QVERIFY(copier.copies.isEmpty());
    QVERIFY(!presenter.isCopied());

    // Unlocked again: the same sheet shows it and copies it, concealed.
    state.setIsLocalVaultUnlockRequired(false);
    // Clearing the flag is enough: the same presenter goes back to the result without being
    // submitted again.
    QVERIFY(!presenter.isResultHidden());
    QCOMPARE(presenter.resultText(), typed);
    presenter.copyPassphrase();
    // Exactly one entry, so the attempt made while locked has left nothing behind.
    QCOMPARE(copier.copies, QStringList { typed });
    // The copy carries its lifetime, 120 seconds, after which the clipboard lets it go.
    QCOMPARE(copier.seconds, QList<double> { 120.0 });
    QVERIFY(presenter.isCopied());
}

void TestSettingsPresenters::general_data()
{
    // Optional, because a missing key and a stored empty text are different cases: both select
    // "system", but the empty text stays in the file.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("selected");
    // An empty string means that the row clicks nothing.
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("storedAfterClick");

    using Text = std::optional<QString>;
    QTest::newRow("nothing stored") << Text() << "system"
                                    << ""
                                    << "system";
    QTest::newRow("dark") << Text("dark") << "dark"
                          << ""
                          << "dark";
    QTest::newRow("light") << Text("light") << "light"
                           << ""
                           << "light";
    QTest::newRow("empty text stays") << Text("") << "system"
                                      << ""
                                      << "";
    // The comparison is case-sensitive, so "Dark" is unknown and shows as "system". Reading it
    // must not rewrite it.
    QTest::newRow("unknown text stays") << Text("Dark") << "system"
                                        << ""
                                        << "Dark";
    QTest::newRow("unknown text, then Dark") << Text("auto") << "system"
                                             << "dark"
                                             << "dark";
    // The selection reads "system" before and after, but the stored text changes from "auto" to
    // "system", so the click counts as a change.
    QTest::newRow("unknown text, then System") << Text("auto") << "system"
                                               << "system"
                                               << "system";
    QTest::newRow("light, then dark") << Text("light") << "light"
                                      << "dark"
                                      << "dark";
    // The click repeats what is stored, so it gives no signal.
    QTest::newRow("dark, clicked again") << Text("dark") << "dark"
                                         << "dark"
                                         << "dark";
}

void TestSettingsPresenters::general()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, selected);
    QFETCH(QString, click);
    QFETCH(QString, storedAfterClick);

    // All rows use the same file, so it is cleared before the row's own value goes in.
    auto settings = std::make_shared<QSettings>(m_scratch.filePath("general.ini"), QSettings::IniFormat);
    settings->clear();
    if (stored)
        settings->setValue(AppearancePreference::settingsKey, *stored);
    AppearancePreference preference(settings);
    GeneralSettingsPresenter presenter(&preference);
    // The order matters here: the titles below are looked up by the position of the choice in this
    // list.
    QCOMPARE(presenter.choices(), (QStringList { "system", "light", "dark" }));
    QCOMPARE(presenter.selected(), selected);
    QCOMPARE(presenter.title(presenter.selected()),
        QStringList({ "System", "Light", "Dark" }).at(presenter.choices().indexOf(selected)));
    QCOMPARE(presenter.caption(),
        QStringLiteral("System follows your computer. Light and Dark keep Kivo in that look, the menu bar "
                       "window included."));

    // Starts after the first reads. One signal is expected for a click that differs from the
    // stored text: "auto" then "system" gives one, "dark" then "dark" none.
    QSignalSpy changes(&presenter, &GeneralSettingsPresenter::changed);
    if (!click.isEmpty()) {
        presenter.choose(click);
        QCOMPARE(presenter.selected(), click);
    }
    // The fallback makes a missing key read as "system", which the first row expects. A stored
    // empty text is a value of its own and comes back empty.
    QCOMPARE(settings->value(AppearancePreference::settingsKey, QStringLiteral("system")).toString(),
        storedAfterClick);
    // A click on what is stored already changes nothing.
    QCOMPARE(changes.count(), click.isEmpty() || stored == click ? 0 : 1);
}

QTEST_MAIN(TestSettingsPresenters)
#include "tst_settingspresenters.moc"
