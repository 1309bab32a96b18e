// The local lock through a platform adapter whose answers the test scripts:
// locking on request, unlocking with every outcome of the owner check, turning
// the lock on and off, and the lock switching itself off when the owner has no
// password any more.
#include "Kivo/platform/LinuxPlatformAdapter.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "Kivo/state/LocalVaultProtectionPrompt.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/PamTestSupport.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/KeychainStore.h"
#include <QtTest>

using Phase = AppState::Phase;
using Outcome = LocalAuthenticationError::Code;

namespace {

// The expected message text, not the outcome of the same name, which is written
// Outcome::unavailable in this file.
const QString unavailable = QStringLiteral(
    "This device has no password set up, so Kivo can't use the lock. Set one up in Settings first.");
const QString switchedOff
    = QStringLiteral("Kivo turned its lock off because this computer no longer has a password.");

// Answers `unavailable` because the owner's password went away during the prompt.
class PasswordRemovedDuringPrompt : public TestPlatformAdapter
{
public:
    // The password is marked as gone before the exception, so a state that asks again after the
    // failure finds it missing. The co_return is never reached but makes this a coroutine: without
    // it the exception would leave the call itself and not arrive through the awaited task.
    QCoro::Task<void> authenticate(QString reason) override
    {
        reasons << reason;
        passcodeMissing = true;
        throw LocalAuthenticationError(Outcome::unavailable);
        co_return;
    }
};

// Stores the setting directly, without an owner check and without recording a user's choice. The
// tests call it before they build the state, which then starts with the lock on.
void turnLockOn(TestDevice &device)
{
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(true);
}

// Reads the keychain through a store of its own, so it shows what was saved and not what the state
// remembers. Any value other than "1" counts as off.
bool storedSetting(const TestDevice &device)
{
    return KeychainStore(device.keychainService).string(KeychainStore::Account::localLockEnabled)
        == QLatin1String("1");
}

} // namespace

// Most tests skip signing in: they build a state, set its phase by hand and call the lock's
// methods. The device's platform hands out the scripted answers and notes the reason of each
// prompt, so the number of reasons is the number of times the owner was asked.
class TestLocalLock : public QObject
{
    Q_OBJECT

private slots:
    void lockOnRequest_data();
    void lockOnRequest();
    void unlock_data();
    void unlock();
    void unlockWhenNotLocked();
    void turnOn_data();
    void turnOn();
    void turnOffNeedsNoPrompt();
    void launchSwitchesOffALockWithoutPassword_data();
    void launchSwitchesOffALockWithoutPassword();
    void unlockThroughPam();
};

void TestLocalLock::lockOnRequest_data()
{
    QTest::addColumn<bool>("lockOn");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("locked");
    QTest::newRow("on, vault shown") << true << Phase::vaultReady << true;
    QTest::newRow("off, vault shown") << false << Phase::vaultReady << false;
    // With the lock on, a request still locks nothing unless the vault is showing.
    QTest::newRow("on, asking for the passphrase") << true << Phase::recoveryUnlock << false;
    QTest::newRow("on, signed out") << true << Phase::signedOut << false;
}

void TestLocalLock::lockOnRequest()
{
    QFETCH(bool, lockOn);
    QFETCH(Phase, phase);
    QFETCH(bool, locked);
    TestDevice device;
    if (lockOn)
        turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(phase);
    state.lockVaultIfProtected();
    QCOMPARE(state.isLocalVaultUnlockRequired(), locked);
    // Locking asks the owner nothing; the prompt belongs to unlocking.
    QVERIFY(device.platform->reasons.isEmpty());
}

void TestLocalLock::unlock_data()
{
    QTest::addColumn<QString>("answer"); // an outcome, "success", "no owner check" or "password removed"
    QTest::addColumn<bool>("passwordGoneBefore");
    // The expected return value of unlockLocalVault; the vault must stay locked exactly when this
    // is false.
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lockStaysOn");
    QTest::addColumn<int>("prompts");

    QTest::newRow("confirmed") << "success" << false << true << "" << true << 1;
    QTest::newRow("dismissed") << "cancelled" << false << false << "" << true << 1;
    QTest::newRow("wrong password") << "failed" << false << false
                                    << "Kivo couldn't confirm it's you. Try again." << true << 1;
    QTest::newRow("could not ask") << "interrupted" << false << false
                                   << "Kivo couldn't ask for your password just now. Try again." << true << 1;
    // The check cannot be made, but the password still exists, so the lock stays on and the vault
    // stays closed.
    QTest::newRow("unavailable, password still set")
        << "unavailable" << false << false << unavailable << true << 1;
    // The same outcome as in the row above, but the password is gone afterwards. The lock could
    // not be answered any more, so it switches itself off and the vault opens.
    QTest::newRow("password removed during the prompt")
        << "password removed" << false << true << "" << false << 1;
    // The scripted success is not used: the missing password is noticed first, hence 0 prompts.
    QTest::newRow("password removed before") << "success" << true << true << "" << false << 0;
    // A computer that cannot check the owner is not the same as an owner without a password:
    // nothing is asked, and the lock stays.
    QTest::newRow("no owner check on this computer")
        << "no owner check" << false << false << unavailable << true << 0;
}

void TestLocalLock::unlock()
{
    QFETCH(QString, answer);
    QFETCH(bool, passwordGoneBefore);
    QFETCH(bool, unlocked);
    QFETCH(QString, message);
    QFETCH(bool, lockStaysOn);
    QFETCH(int, prompts);
    TestDevice device;
    // The platform has to be swapped before device.environment() hands it to the state.
    if (answer == QLatin1String("password removed"))
        device.platform = std::make_shared<PasswordRemovedDuringPrompt>();
    turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    state.lockVaultIfProtected();
    QVERIFY(state.isLocalVaultUnlockRequired());
    // An old message is planted so that the rows without a message show that unlocking clears it;
    // a dismissed prompt must end with none.
    state.setErrorMessage(QStringLiteral("An earlier failure."));

    if (answer == QLatin1String("no owner check"))
        device.platform->available = false;
    // The position in this list is passed on as the outcome's number, so the order has to match
    // the values of LocalAuthenticationError::Code: "failed" gives 1, "cancelled" gives 3. Answers
    // not listed leave the script empty, which means success.
    static const QStringList outcomes { "unavailable", "failed", "interrupted", "cancelled" };
    if (outcomes.contains(answer))
        device.platform->outcomes.push_back(int(outcomes.indexOf(answer)));
    // Set after locking, so the password disappears while the vault is already locked.
    device.platform->passcodeMissing = passwordGoneBefore;

    QCOMPARE(awaitTask(state.unlockLocalVault()), unlocked);
    QCOMPARE(state.isLocalVaultUnlockRequired(), !unlocked);
    // In the rows where the lock switches itself off, the error message is not compared; the
    // information message is checked there instead.
    if (message.isEmpty() && lockStaysOn)
        QCOMPARE(state.errorMessage(), std::nullopt);
    else if (!message.isEmpty())
        QCOMPARE(state.errorMessage(), message);
    QCOMPARE(state.isLocalVaultProtectionEnabled(), lockStaysOn);
    // The state and the keychain must agree, or the lock would come back or vanish at the next
    // start.
    QCOMPARE(storedSetting(device), lockStaysOn);
    if (!lockStaysOn)
        QCOMPARE(state.infoMessage(), switchedOff);
    QCOMPARE(device.platform->reasons.size(), prompts);
    if (prompts)
        QCOMPARE(device.platform->reasons.first(), QStringLiteral("unlock your vault"));
}

void TestLocalLock::unlockWhenNotLocked()
{
    TestDevice device;
    turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    // The lock is on but the vault was not locked, so this succeeds at once and must not bother
    // the owner.
    QVERIFY(awaitTask(state.unlockLocalVault()));
    QVERIFY(device.platform->reasons.isEmpty());
}

void TestLocalLock::turnOn_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("turnedOn");
    QTest::addColumn<QString>("message");
    QTest::newRow("confirmed") << "success" << true << "";
    QTest::newRow("dismissed") << "cancelled" << false << "";
    QTest::newRow("wrong password") << "failed" << false << "Kivo couldn't confirm it's you. Try again.";
    QTest::newRow("no owner check on this computer") << "no owner check" << false << unavailable;
}

void TestLocalLock::turnOn()
{
    QFETCH(QString, answer);
    QFETCH(bool, turnedOn);
    QFETCH(QString, message);
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    // A pending offer to turn the lock on is put in place, so the test can see whether it is
    // cleared on success and kept on failure.
    state.setPendingLocalVaultProtectionPrompt(LocalVaultProtectionPrompt { "Lock", "Turn it on?" });
    if (answer == QLatin1String("no owner check"))
        device.platform->available = false;
    else if (answer == QLatin1String("cancelled"))
        device.platform->outcomes.push_back(int(Outcome::cancelled));
    else if (answer == QLatin1String("failed"))
        device.platform->outcomes.push_back(int(Outcome::failed));

    awaitTask(state.setLocalVaultProtectionEnabled(true));
    QCOMPARE(state.isLocalVaultProtectionEnabled(), turnedOn);
    // The stored setting is checked beside the state's own, so a refused check must leave both
    // off.
    QCOMPARE(state.localVaultProtectionStore().isEnabled(), turnedOn);
    // No message and an empty one count as equal here, which lets the rows use "" for no error.
    QCOMPARE(state.errorMessage().value_or(QString()), message);
    // Turning it on does not lock the vault now.
    QVERIFY(!state.isLocalVaultUnlockRequired());
    if (turnedOn) {
        QCOMPARE(device.platform->reasons, QStringList { "turn on the lock for Kivo" });
        QCOMPARE(state.infoMessage(), QStringLiteral("Kivo now asks for your password when it opens."));
        QCOMPARE(state.pendingLocalVaultProtectionPrompt(), std::nullopt);
        // Turning the lock on in this way records that the user chose it, unlike turnLockOn and
        // the automatic switch-off.
        QVERIFY(device.settings->value(LocalVaultProtectionStore::userChoiceDefaultsKey()).toBool());
        // The next lock event locks it.
        state.lockVaultIfProtected();
        QVERIFY(state.isLocalVaultUnlockRequired());
    } else {
        QCOMPARE(state.infoMessage(), std::nullopt);
        // The offer survives a dismissed or failed check.
        QVERIFY(state.pendingLocalVaultProtectionPrompt());
    }
}

void TestLocalLock::turnOffNeedsNoPrompt()
{
    TestDevice device;
    turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    // The vault is locked first, so the test also shows that turning the lock off opens it.
    state.lockVaultIfProtected();
    awaitTask(state.setLocalVaultProtectionEnabled(false));
    QVERIFY(device.platform->reasons.isEmpty());
    QVERIFY(!state.isLocalVaultProtectionEnabled());
    QVERIFY(!state.isLocalVaultUnlockRequired());
    QVERIFY(!storedSetting(device));
    QCOMPARE(state.infoMessage(), QStringLiteral("Kivo no longer asks for your password when it opens."));
}

void TestLocalLock::launchSwitchesOffALockWithoutPassword_data()
{
    QTest::addColumn<bool>("passwordGone");
    QTest::newRow("password gone") << true;
    QTest::newRow("password set") << false;
}

void TestLocalLock::launchSwitchesOffALockWithoutPassword()
{
    QFETCH(bool, passwordGone);
    TestDevice device;
    turnLockOn(device);
    device.platform->passcodeMissing = passwordGone;
    // The check for a missing password is part of the launch sequence, so this test needs the real
    // one and does not set a phase.
    device.startsBootstrap = true;
    AppState state(device.environment());
    awaitTask(state.bootstrapTask()->wait());
    // Nothing is stored on this device, so the launch ends at sign-in: the lock is switched off
    // without any vault being opened.
    QCOMPARE(state.phase(), Phase::signedOut);
    QCOMPARE(state.isLocalVaultProtectionEnabled(), !passwordGone);
    QCOMPARE(storedSetting(device), !passwordGone);
    QCOMPARE(state.infoMessage(), passwordGone ? std::optional(switchedOff) : std::nullopt);
    // The user did not choose this.
    QVERIFY(!device.settings->contains(LocalVaultProtectionStore::userChoiceDefaultsKey()));
}

void TestLocalLock::unlockThroughPam()
{
    // The application's own adapter, over PAM service files of this test.
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-lock"), "owner's password");
    // The function given here reports a usable password, so the lock cannot switch itself off and
    // each refusal must come from the PAM check.
    auto adapter = std::make_shared<LinuxPlatformAdapter>(
        services.configuration(QStringLiteral("kivo-lock")), [] { return AccountPasswordStatus::usable; });
    ScriptedPasswordPrompt person;
    // The adapter is given a plain pointer. The prompt is declared before the state and so
    // outlives it.
    adapter->setPasswordPrompt(&person);
    TestDevice device;
    turnLockOn(device);
    // A copy of the device's environment with only the platform replaced; settings and keychain
    // stay the ones turnLockOn wrote to.
    AppStateEnvironment environment = device.environment();
    environment.platform = adapter;
    AppState state(environment);
    state.setPhase(Phase::vaultReady);
    state.lockVaultIfProtected();

    // Three refused tries end the check.
    for (int tries = 0; tries < 3; ++tries)
        person.script.push_back(ScriptedPasswordPrompt::answering(QStringLiteral("a guess")));
    // A single unlock uses up all three wrong answers before it reports failure.
    QVERIFY(!awaitTask(state.unlockLocalVault()));
    QCOMPARE(state.errorMessage(), QStringLiteral("Kivo couldn't confirm it's you. Try again."));
    person.script.push_back(ScriptedPasswordPrompt::cancelling());
    QVERIFY(!awaitTask(state.unlockLocalVault()));
    // Cancelling also removes the message left by the failed check above.
    QCOMPARE(state.errorMessage(), std::nullopt);
    QVERIFY(state.isLocalVaultUnlockRequired());
    QVERIFY(state.isLocalVaultProtectionEnabled());

    // A wrong answer followed by the right one within the same check still unlocks the vault.
    person.script.push_back(ScriptedPasswordPrompt::answering(QStringLiteral("a guess")));
    person.script.push_back(ScriptedPasswordPrompt::answering(QStringLiteral("owner's password")));
    QVERIFY(awaitTask(state.unlockLocalVault()));
    QVERIFY(!state.isLocalVaultUnlockRequired());
    QCOMPARE(state.errorMessage(), std::nullopt);
    // Three refused answers, one cancelled prompt, then a wrong and a right answer: 3 + 1 + 2 = 6
    // questions.
    QCOMPARE(person.asked.size(), 6);
    QCOMPARE(person.asked.first()->reason(), QStringLiteral("unlock your vault"));
}

// As in the launch tests, no GUI application is created, and the moc output for the class defined
// here has to be included.
QTEST_GUILESS_MAIN(TestLocalLock)
#include "tst_locallock.moc"
