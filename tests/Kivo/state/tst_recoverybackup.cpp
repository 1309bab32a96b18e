// The copy of the recovery passphrase kept in the keyring: saving it, and
// restoring it after the device owner confirmed.
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalAuthenticationError.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QtTest>

namespace {

// Backups are saved under this user id, so saving and restoring have to use the same session.
const AuthSession session { QStringLiteral("user-a"), QStringLiteral("a@example.com"), QStringLiteral("r") };

} // namespace

class TestRecoveryBackup : public QObject
{
    Q_OBJECT

private slots:
    void promptsAreEqualByAllFieldsAndIdentifiedByUser();
    void savedPassphraseIsRestoredExactly();
    void restoreRefusals_data();
    void restoreRefusals();
};

// The two prompts differ in the email alone, which is enough to make them unequal, while the id
// stays the same because it follows the user.
void TestRecoveryBackup::promptsAreEqualByAllFieldsAndIdentifiedByUser()
{
    const RecoveryPhraseBackupPrompt first { "user-a", "a@example.com", "passphrase" };
    const RecoveryPhraseBackupPrompt second { "user-a", "other@example.com", "passphrase" };
    QVERIFY(!(first == second));
    QCOMPARE(first.id(), second.id());
}

void TestRecoveryBackup::savedPassphraseIsRestoredExactly()
{
    // Declared before the state built from its environment, so it is destroyed after it.
    TestDevice device;
    AppState state(device.environment());
    state.setCurrentSession(session);
    QVERIFY(state.saveRecoveryPassphraseToICloud({ session.userID, session.email, "first passphrase" }));
    // A second save for the same user replaces the first. The trailing space is deliberate: it
    // must survive the round trip, so nothing may trim the passphrase.
    QVERIFY(state.saveRecoveryPassphraseToICloud({ session.userID, session.email, "second passphrase " }));
    QCOMPARE(state.infoMessage(),
        QStringLiteral("Your recovery passphrase was saved to the keyring on this computer."));

    // Seeded so that the check below proves a successful restore clears an older error.
    state.setErrorMessage(QStringLiteral("An earlier failure."));
    QCOMPARE(awaitTask(state.restoreRecoveryPassphraseFromICloud()), QStringLiteral("second passphrase "));
    QCOMPARE(state.infoMessage(), QStringLiteral("Recovery passphrase restored from the keyring."));
    QCOMPARE(state.errorMessage(), std::nullopt);
    // One entry for the whole test: restoring asks the owner once, and the two saves did not ask
    // at all.
    QCOMPARE(device.platform->reasons, QStringList { "restore your recovery passphrase from the keyring" });
}

// An answer of zero or more is an error code the prompt reports. An empty message means that no
// error may be shown, and prompts counts how often the owner was asked.
void TestRecoveryBackup::restoreRefusals_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("answer"); // -1: confirmed
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<bool>("signsOutWhilePrompting");
    // A backup exists here, yet the owner is not asked: the sign-in check comes before the prompt.
    QTest::newRow("signed out") << false << true << -1
                                << "Sign in to Kivo before restoring a recovery backup." << 0 << false;
    QTest::newRow("dismissed") << true << true << int(LocalAuthenticationError::Code::cancelled) << "" << 1
                               << false;
    QTest::newRow("wrong password") << true << true << int(LocalAuthenticationError::Code::failed)
                                    << "Kivo couldn't confirm it's you. Try again." << 1 << false;
    // The prompt still appears once, so a missing backup is reported only after the owner
    // confirmed.
    QTest::newRow("no backup") << true << false << -1
                               << "No recovery backup was found for this Kivo account on this computer." << 1
                               << false;
    // The owner confirms, but the session is gone by then, so the passphrase must not be handed
    // out.
    QTest::newRow("signed out during the prompt") << true << true << -1 << "" << 1 << true;
}

void TestRecoveryBackup::restoreRefusals()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, saved);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(int, prompts);
    QFETCH(bool, signsOutWhilePrompting);
    TestDevice device;
    AppState state(device.environment());
    if (signedIn)
        state.setCurrentSession(session);
    if (saved)
        QVERIFY(state.saveRecoveryPassphraseToICloud({ session.userID, session.email, "a passphrase" }));
    // With nothing queued, the prompt counts as confirmed.
    if (answer >= 0)
        device.platform->outcomes.push_back(answer);
    // Saving leaves an info message of its own, which would break the later check that a refusal
    // shows none. The seeded error shows whether the old message was replaced or cleared.
    state.setInfoMessage(std::nullopt);
    state.setErrorMessage(QStringLiteral("An earlier failure."));
    // Runs while the prompt is open, after the restore has already passed its sign-in check.
    if (signsOutWhilePrompting)
        device.platform->whilePrompting = [&state] { state.signOut(); };

    QCOMPARE(awaitTask(state.restoreRecoveryPassphraseFromICloud()), std::nullopt);
    // No error and an empty error both compare as the empty text, which is what the dismissed row
    // expects.
    QCOMPARE(state.errorMessage().value_or(QString()), message);
    QCOMPARE(state.infoMessage(), std::nullopt);
    QCOMPARE(device.platform->reasons.size(), prompts);
}

QTEST_GUILESS_MAIN(TestRecoveryBackup)
#include "tst_recoverybackup.moc"
