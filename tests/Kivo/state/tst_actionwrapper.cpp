// The wrapper of user-started operations: one at a time under isBusy, a
// clean error line per attempt, and one failure policy.
#include "Kivo/async/Suspension.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/KivoConfiguration.h"
#include "core/VaultCiphertextCodec.h"
#include <QSignalSpy>
#include <QtTest>

using Phase = AppState::Phase;

namespace {

// The signed-in user of the failurePolicy rows that start with a session. The vault key is stored
// under its userID, and its email has to remain known after the session expires.
const AuthSession startSession { QStringLiteral("user-1"), QStringLiteral("one@example.com"),
    QStringLiteral("r1") };

} // namespace

// Each case builds its own TestDevice and AppState. The device is declared first, so it is
// destroyed after the state that was built from its environment.
class TestActionWrapper : public QObject
{
    Q_OBJECT

private slots:
    void secondOperationIsRefusedWhileBusy();
    void successClearsTheErrorLineOnly();
    void resultOfAnOperation();
    void failurePolicy_data();
    void failurePolicy();
};

void TestActionWrapper::secondOperationIsRefusedWhileBusy()
{
    TestDevice device;
    AppState state(device.environment());
    auto gate = Suspension<void>::create();
    // The gate holds this operation open until the test resolves it. A coroutine lambda keeps its
    // captures in the closure, not in the coroutine frame, so the closure must outlive the run; a
    // named local does.
    std::function<QCoro::Task<void>()> first = [gate]() -> QCoro::Task<void> { co_await *gate; };
    auto running = state.runAction(first);
    // The operation has started without being awaited: the wrapper is busy as soon as runAction
    // returns its task.
    QVERIFY(state.isBusy());

    // Both lines are set after the first operation has started, so whatever changes them from here
    // on is one of the refused calls.
    state.setErrorMessage(QStringLiteral("An earlier failure."));
    state.setInfoMessage(QStringLiteral("An earlier note."));
    // The spies come after the setters, so the counts of 0 below cover the refused calls alone.
    QSignalSpy busy(&state, &AppState::isBusyChanged);
    QSignalSpy error(&state, &AppState::errorMessageChanged);
    bool secondRan = false;
    std::function<QCoro::Task<void>()> second = [&secondRan]() -> QCoro::Task<void> {
        secondRan = true;
        co_return;
    };
    QVERIFY(!awaitTask(state.runAction(second)));
    // Operations of the screens are refused the same way, without a word.
    QVERIFY(!awaitTask(state.deleteAccount()));
    // The result isn't looked at here; the session that is still empty below shows that the
    // sign-in didn't go through.
    awaitTask(state.signIn(QStringLiteral("one@example.com"), QStringLiteral("password")));
    QVERIFY(!secondRan);
    QVERIFY(state.isBusy());
    QCOMPARE(busy.count(), 0);
    QCOMPARE(error.count(), 0);
    QCOMPARE(state.errorMessage(), QStringLiteral("An earlier failure."));
    QCOMPARE(state.infoMessage(), std::nullopt); // sign-in clears the info line before it asks
    QCOMPARE(state.currentSession(), std::nullopt);

    // Only now can the first operation finish. It still succeeds and frees the wrapper, so the
    // refused calls did it no harm.
    gate->resolve();
    QVERIFY(awaitTask(std::move(running)));
    QVERIFY(!state.isBusy());
}

void TestActionWrapper::successClearsTheErrorLineOnly()
{
    TestDevice device;
    AppState state(device.environment());
    state.setErrorMessage(QStringLiteral("An earlier failure."));
    state.setInfoMessage(QStringLiteral("An earlier note."));
    QSignalSpy busy(&state, &AppState::isBusyChanged);
    std::function<QCoro::Task<void>()> operation = []() -> QCoro::Task<void> { co_return; };
    QVERIFY(awaitTask(state.runAction(operation)));
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), QStringLiteral("An earlier note."));
    // One signal for becoming busy and one for becoming idle again.
    QCOMPARE(busy.count(), 2);
    QVERIFY(!state.isBusy());
}

void TestActionWrapper::resultOfAnOperation()
{
    TestDevice device;
    AppState state(device.environment());
    std::function<QCoro::Task<int>()> answer = []() -> QCoro::Task<int> { co_return 42; };
    QCOMPARE(awaitTask(state.run(answer)), 42);
    std::function<QCoro::Task<int>()> failing = []() -> QCoro::Task<int> {
        throw AppStateError::remoteError(QStringLiteral("It failed."));
        // Never reached, but a co_return is what makes this lambda a coroutine. Without it the
        // throw would leave the plain call instead of being carried by the task.
        co_return 0;
    };
    // The exception doesn't reach the caller: a failed run yields no value, and its text goes to
    // the error line.
    QCOMPARE(awaitTask(state.run(failing)), std::nullopt);
    QCOMPARE(state.errorMessage(), QStringLiteral("It failed."));
}

void TestActionWrapper::failurePolicy_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("before"); // "none", "vault" (signed in, vault open with the key) or "recovery"
    QTest::addColumn<bool>("replaceSession"); // another user signs in while the operation runs
    QTest::addColumn<QString>("message");
    QTest::addColumn<Phase>("phase");

    // Both "gone" rows expect this same text, whether or not a session was there at the start.
    const QString gone
        = QStringLiteral("This Kivo account no longer exists or has been disabled, so Kivo removed it "
                         "from this computer. If you think that's a mistake, write to ")
        + KivoConfiguration::supportEmail() + QStringLiteral(".");
    QTest::newRow("cancellation") << "cancel"
                                  << "vault" << false << "" << Phase::vaultReady;
    QTest::newRow("other failure") << "remote"
                                   << "vault" << false << "It failed." << Phase::vaultReady;
    // With an open vault, expiry costs the session but not the vault: the phase stays vaultReady,
    // so the user can sign in again and retry.
    QTest::newRow("session expired, vault kept")
        << "expired"
        << "vault" << false << "Your sign-in has expired. Sign in again, then try once more."
        << Phase::vaultReady;
    // In the recovery phase no vault is open yet, so expiry leads back to signedOut, with a
    // different message.
    QTest::newRow("session expired, nothing to keep")
        << "expired"
        << "recovery" << false << "Your session has ended. Sign in again to continue." << Phase::signedOut;
    QTest::newRow("session expired, no session at the start") << "expired"
                                                              << "none" << false << "" << Phase::signedOut;
    // The expired session is that of user-1, while user-2 is current when the failure arrives, so
    // the new session and the phase must be left alone.
    QTest::newRow("session expired, another user signed in meanwhile")
        << "expired"
        << "vault" << true << "" << Phase::vaultReady;
    QTest::newRow("account gone, no session at the start") << "gone"
                                                           << "none" << false << gone << Phase::signedOut;
    QTest::newRow("account gone, nothing to keep") << "gone"
                                                   << "recovery" << false << gone << Phase::signedOut;
}

void TestActionWrapper::failurePolicy()
{
    QFETCH(QString, failure);
    QFETCH(QString, before);
    QFETCH(bool, replaceSession);
    QFETCH(QString, message);
    QFETCH(Phase, phase);
    TestDevice device;
    AppState state(device.environment());
    // The "none" rows rely on this starting phase, as nothing below changes it for them.
    state.setPhase(Phase::signedOut);
    if (before != QLatin1String("none")) {
        state.setCurrentSession(startSession);
        if (before == QLatin1String("vault")) {
            state.storeVaultKey(VaultCiphertextCodec::generateVaultKey(), startSession.userID);
            state.setPhase(Phase::vaultReady);
        } else {
            // Any word other than "none" and "vault" ends up here, so a new starting state needs
            // its own branch.
            state.setPhase(Phase::recoveryUnlock);
        }
    }
    // No row expects this text afterwards, so every row also checks that an attempt drops the
    // older error, even when it fails.
    state.setErrorMessage(QStringLiteral("An earlier failure."));

    std::function<QCoro::Task<void>()> operation = [&state, failure, replaceSession]() -> QCoro::Task<void> {
        // The switch happens inside the operation, after the wrapper has started and before the
        // failure is thrown.
        if (replaceSession)
            state.setCurrentSession(
                AuthSession { QStringLiteral("user-2"), QStringLiteral("two@example.com"), "r2" });
        if (failure == QLatin1String("cancel"))
            throw CancellationError();
        if (failure == QLatin1String("remote"))
            throw AppStateError::remoteError(QStringLiteral("It failed."));
        if (failure == QLatin1String("expired"))
            throw AppStateError(AppStateError::Code::sessionExpired);
        // Reached for "gone" and for any word not matched above, so a new kind of failure needs
        // its branch before this line.
        throw AppStateError(AppStateError::Code::accountGone);
        co_return;
    };
    // False for every kind of failure, cancellation included; the cases differ only in message,
    // phase and session.
    QVERIFY(!awaitTask(state.runAction(operation)));
    QVERIFY(!state.isBusy());
    // The error line is optional; value_or turns a missing one into an empty string that can be
    // compared with the column.
    QCOMPARE(state.errorMessage().value_or(QString()), message);
    QCOMPARE(state.phase(), phase);
    if (replaceSession)
        QCOMPARE(state.currentSession()->userID, QStringLiteral("user-2"));
    // The one row where the vault outlives the session: the session is gone, but the email is
    // kept.
    if (failure == QLatin1String("expired") && before == QLatin1String("vault") && !replaceSession) {
        QCOMPARE(state.sessionExpiredEmail(), startSession.email);
        QCOMPARE(state.currentSession(), std::nullopt);
    }
}

// No window is created in these cases, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestActionWrapper)
#include "tst_actionwrapper.moc"
