// The pairing sheet's decisions as tables, and its poll loop against a real
// kivo-backend: every getPairingSession is held at the server, so the test sees
// each one, while the manual sleeper moves the sheet's 2 s waits.
#include "Kivo/qml/pairing/DevicePairingPresenter.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/PairingQRCode.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/DevicePairingCrypto.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;
using Mode = DevicePairingMode;
using Status = DevicePairingStatus;

namespace {

// What the name lookups in these tests return, so a session that carries it shows that the
// lookup's result reached the server call.
const QString computerName = QStringLiteral("Test computer");

// Builds a session for the decision tables without a server. It returns an optional because the
// table columns and AppState's setter take one. A missing name, an empty name and a filled name
// are three separate inputs; passing {} for the name means missing.
std::optional<DevicePairingSession> session(
    Mode mode, Status status, std::optional<QString> name = std::nullopt, bool hasKey = false)
{
    DevicePairingSession value;
    value.sessionId = QStringLiteral("s1");
    value.mode = mode;
    value.status = status;
    value.verificationCode = QStringLiteral("123456");
    value.mobileDeviceName = std::move(name);
    // The tables vary whether a key is present, not what it holds, so one fixed value serves them
    // all.
    if (hasKey)
        value.mobilePublicKey = QStringLiteral("a2V5");
    return value;
}

// Stands in for the asynchronous lookup of the computer's name. The coroutine lambda captures
// nothing, so it does not depend on its closure object staying alive while the task runs.
DevicePairingPresenter::NameLookup fixedName()
{
    return []() -> QCoro::Task<QString> { co_return computerName; };
}

} // namespace

// The table tests call static functions or set AppState directly, while the opening and polling
// tests go through the backend that all tests in the class share. Whatever a test changes on that
// backend therefore has to be undone before the next one.
class TestDevicePairingPresenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusText_data();
    void statusText();
    void shouldPoll_data();
    void shouldPoll();
    void approveButton_data();
    void approveButton();
    void titlesFollowTheMode();
    void errorReplacesTheStatusLine();
    void phaseReactionClosesOnlyTheReceivingSheet_data();
    void phaseReactionClosesOnlyTheReceivingSheet();
    void lockClosesTheGivingSheet();
    void oneStartPerOpening();
    void pollLoop_data();
    void pollLoop();
    void newSessionRestartsThePoll();

private:
    // The path of a backend function as the server sees it, used to choose which requests holdNext
    // keeps back.
    QString functionPath(const QString &name) const
    {
        return QStringLiteral("/functions/") + m_backend.projectId() + QLatin1Char('/') + name;
    }
    // The presenter's 2 s wait is the sleeper's earliest deadline.
    static bool waitUntilPollWaits(const ManualSleeper &sleeper)
    {
        // A wait that shows the full 2 s has only just been armed; once the clock moves, less
        // remains. Tests call this before advancing, because time that passes before the loop
        // waits would not count towards the next poll. The 5000 is real milliseconds, and running
        // out returns false.
        return QTest::qWaitFor([&sleeper] { return qFuzzyCompare(sleeper.nextWait(), 2.0); }, 5000);
    }

    BackendProcess m_backend;
};

void TestDevicePairingPresenter::initTestCase()
{
    // A failure here makes QtTest skip the remaining tests, so none of them runs against a backend
    // that did not start.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

// When receiving, the text depends on the name alone. When giving, the status picks the sentence
// and the name only fills it in where the sentence has a place for it. Without a session both
// directions show the same preparing text.
void TestDevicePairingPresenter::statusText_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<std::optional<DevicePairingSession>>("shown");
    QTest::addColumn<QString>("expected");
    const Mode receive = Mode::desktopTargetMobileSource;
    const Mode give = Mode::desktopSourceMobileTarget;
    const QString phone = QStringLiteral("Ada's iPhone");
    // The empty optional is written with its full type because QtTest requires a streamed value to
    // match the column's type exactly.
    QTest::newRow("no session, receiving")
        << receive << std::optional<DevicePairingSession>() << "Preparing secure setup QR code...";
    QTest::newRow("no session, giving")
        << give << std::optional<DevicePairingSession>() << "Preparing secure setup QR code...";
    QTest::newRow("receiving, no name")
        << receive << session(receive, Status::pending)
        << "Keep this computer open until your iPhone or iPad approves the setup.";
    QTest::newRow("receiving, an empty name counts as none")
        << receive << session(receive, Status::waitingForApproval, QString())
        << "Keep this computer open until your iPhone or iPad approves the setup.";
    QTest::newRow("receiving, named") << receive << session(receive, Status::pending, phone)
                                      << "Waiting for Ada's iPhone to finish secure transfer...";
    // The same text as for a pending session, even though this one has expired.
    QTest::newRow("receiving ignores the status") << receive << session(receive, Status::expired, phone)
                                                  << "Waiting for Ada's iPhone to finish secure transfer...";
    QTest::newRow("giving, pending") << give << session(give, Status::pending)
                                     << "Waiting for your new iPhone or iPad to scan this QR code.";
    // The session carries a name here, but the text still asks for the scan, since the phone has
    // not sent its key yet.
    QTest::newRow("giving, waiting for the key")
        << give << session(give, Status::waitingForRecipientKey, phone)
        << "Waiting for your new iPhone or iPad to scan this QR code.";
    QTest::newRow("giving, ready, named")
        << give << session(give, Status::waitingForApproval, phone, true)
        << "Ada's iPhone is ready. Review the code and approve the transfer on this computer.";
    QTest::newRow("giving, ready, no name")
        << give << session(give, Status::waitingForApproval, {}, true)
        << "Your iPhone or iPad is ready. Approve the transfer on this computer.";
    QTest::newRow("giving, approved, named") << give << session(give, Status::approved, phone)
                                             << "Transfer sent. Finish setup on your Ada's iPhone.";
    QTest::newRow("giving, approved, no name")
        << give << session(give, Status::approved) << "Transfer sent. Finish setup on your iPhone or iPad.";
    // The name goes in after "Your" unchanged, so a name that is itself a possessive gives "Your
    // Ada's iPhone". The rows fix this exact wording.
    QTest::newRow("giving, consumed, named")
        << give << session(give, Status::consumed, phone) << "Your Ada's iPhone finished secure setup.";
    QTest::newRow("giving, consumed, no name")
        << give << session(give, Status::consumed) << "Your iPhone or iPad finished secure setup.";
    QTest::newRow("giving, expired") << give << session(give, Status::expired)
                                     << "This QR code is no longer valid. Generate a new one.";
    // A name is given and must not appear: the ended states share one sentence.
    QTest::newRow("giving, cancelled") << give << session(give, Status::cancelled, phone)
                                       << "This QR code is no longer valid. Generate a new one.";
}

void TestDevicePairingPresenter::statusText()
{
    QFETCH(Mode, mode);
    QFETCH(std::optional<DevicePairingSession>, shown);
    QFETCH(QString, expected);
    QCOMPARE(DevicePairingPresenter::statusText(mode, shown), expected);
}

// The two directions have opposite phase rules. Receiving polls while the phase is recoveryUnlock
// and ignores the status, while giving polls while the phase is vaultReady and the status is not
// final. Without a session there is nothing to ask about.
void TestDevicePairingPresenter::shouldPoll_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<std::optional<DevicePairingSession>>("shown");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("expected");
    const Mode receive = Mode::desktopTargetMobileSource;
    const Mode give = Mode::desktopSourceMobileTarget;
    QTest::newRow("no session") << receive << std::optional<DevicePairingSession>() << Phase::recoveryUnlock
                                << false;
    QTest::newRow("receiving while waiting for the key")
        << receive << session(receive, Status::approved) << Phase::recoveryUnlock << true;
    // An expired status alone does not stop the receiving side; leaving recoveryUnlock does.
    QTest::newRow("receiving, whatever the status")
        << receive << session(receive, Status::expired) << Phase::recoveryUnlock << true;
    QTest::newRow("receiving, the vault opened")
        << receive << session(receive, Status::pending) << Phase::vaultReady << false;
    QTest::newRow("receiving, signed out")
        << receive << session(receive, Status::pending) << Phase::signedOut << false;
    // Approved still polls, because consumed, the status that says the phone has finished, can
    // only come after it.
    for (const Status status :
        { Status::pending, Status::waitingForRecipientKey, Status::waitingForApproval, Status::approved })
        QTest::addRow("giving, %s", qPrintable(rawValue(status)))
            << give << session(give, status) << Phase::vaultReady << true;
    // These three are final, so another poll could bring nothing new.
    for (const Status status : { Status::consumed, Status::expired, Status::cancelled })
        QTest::addRow("giving, %s", qPrintable(rawValue(status)))
            << give << session(give, status) << Phase::vaultReady << false;
    QTest::newRow("giving, the vault left")
        << give << session(give, Status::pending) << Phase::recoveryUnlock << false;
}

void TestDevicePairingPresenter::shouldPoll()
{
    QFETCH(Mode, mode);
    QFETCH(std::optional<DevicePairingSession>, shown);
    QFETCH(Phase, phase);
    QFETCH(bool, expected);
    QCOMPARE(DevicePairingPresenter::shouldPoll(mode, shown, phase), expected);
}

// The button needs three things together: the giving direction, the status waitingForApproval and
// a key from the phone. Each row that hides it breaks one of these or has no session.
void TestDevicePairingPresenter::approveButton_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<std::optional<DevicePairingSession>>("shown");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<QString>("title");
    const Mode receive = Mode::desktopTargetMobileSource;
    const Mode give = Mode::desktopSourceMobileTarget;
    QTest::newRow("ready with a key and a name")
        << give << session(give, Status::waitingForApproval, QStringLiteral("Test iPhone"), true) << true
        << "Approve Test iPhone";
    QTest::newRow("ready with a key, no name")
        << give << session(give, Status::waitingForApproval, {}, true) << true << "Approve Device";
    QTest::newRow("ready without a key")
        << give << session(give, Status::waitingForApproval, {}, false) << false << "Approve Device";
    QTest::newRow("approved already")
        << give << session(give, Status::approved, {}, true) << false << "Approve Device";
    // The title here is only a filler, since each row must fill every column; the test compares
    // titles just for rows with a session.
    QTest::newRow("no session") << give << std::optional<DevicePairingSession>() << false << QString();
    // The title does not look at the direction, so it is still "Approve Device" although the
    // button stays hidden.
    QTest::newRow("receiving, never")
        << receive << session(receive, Status::waitingForApproval, {}, true) << false << "Approve Device";
}

void TestDevicePairingPresenter::approveButton()
{
    QFETCH(Mode, mode);
    QFETCH(std::optional<DevicePairingSession>, shown);
    QFETCH(bool, shows);
    QFETCH(QString, title);
    QCOMPARE(DevicePairingPresenter::showsApproveButton(mode, shown), shows);
    // The title function takes a session rather than an optional, so it can be called only when
    // there is one.
    if (shown)
        QCOMPARE(DevicePairingPresenter::approveButtonTitle(*shown), title);
}

void TestDevicePairingPresenter::titlesFollowTheMode()
{
    TestDevice device;
    // The presenter keeps a pointer to the state, and the state is built on the device's
    // environment. Declared in this order, they are destroyed in reverse, each before what it
    // relies on.
    AppState state(device.environment());
    DevicePairingPresenter presenter(&state, fixedName());
    // Checked before setMode is called, so this also fixes receiving as the direction a new
    // presenter starts with.
    QCOMPARE(presenter.title(), QStringLiteral("Set Up From iPhone or iPad"));
    QVERIFY(presenter.explanation().contains(QStringLiteral("without using the recovery phrase")));
    presenter.setMode(DevicePairingPresenter::Giving);
    QCOMPARE(presenter.title(), QStringLiteral("Add iPhone or iPad"));
    QCOMPARE(presenter.explanation(),
        QStringLiteral(
            "Open Kivo on your new iPhone or iPad, choose Use Trusted Mac Instead, and scan this QR "
            "code."));
}

void TestDevicePairingPresenter::errorReplacesTheStatusLine()
{
    TestDevice device;
    AppState state(device.environment());
    DevicePairingPresenter presenter(&state, fixedName());
    presenter.setMode(DevicePairingPresenter::Giving);
    QSignalSpy changed(&presenter, &DevicePairingPresenter::changed);
    state.setActiveDesktopPairingSession(session(Mode::desktopSourceMobileTarget, Status::pending));
    state.setErrorMessage(QStringLiteral("The server can't be reached."));
    QCOMPARE(presenter.errorMessage(), QStringLiteral("The server can't be reached."));
    state.setActiveDesktopPairingSession(session(Mode::desktopSourceMobileTarget, Status::approved));
    // Each of the three state changes above, session, error and session again, must reach the
    // view; extra signals are allowed.
    QVERIFY(changed.size() >= 3);
    QCOMPARE(presenter.statusText(), QStringLiteral("Transfer sent. Finish setup on your iPhone or iPad."));
    // A session update does not clear the error. The presenter offers the status text and the
    // error side by side, so a view has to choose which one to show.
    QCOMPARE(presenter.errorMessage(), QStringLiteral("The server can't be reached."));
}

void TestDevicePairingPresenter::phaseReactionClosesOnlyTheReceivingSheet_data()
{
    QTest::addColumn<DevicePairingPresenter::Mode>("mode");
    QTest::addColumn<Phase>("from");
    QTest::addColumn<Phase>("to");
    QTest::addColumn<bool>("closes");
    QTest::newRow("receiving, the key arrived")
        << DevicePairingPresenter::Receiving << Phase::recoveryUnlock << Phase::vaultReady << true;
    QTest::newRow("receiving, signed out")
        << DevicePairingPresenter::Receiving << Phase::recoveryUnlock << Phase::signedOut << false;
    // The vault opening closes a receiving sheet, but for a giving sheet an open vault is the
    // state it works in.
    QTest::newRow("giving, any phase")
        << DevicePairingPresenter::Giving << Phase::checkingAccount << Phase::vaultReady << false;
}

void TestDevicePairingPresenter::phaseReactionClosesOnlyTheReceivingSheet()
{
    QFETCH(DevicePairingPresenter::Mode, mode);
    QFETCH(Phase, from);
    QFETCH(Phase, to);
    QFETCH(bool, closes);
    TestDevice device;
    AppState state(device.environment());
    // The phase the sheet first sees is no change.
    state.setPhase(to);
    DevicePairingPresenter presenter(&state, fixedName());
    presenter.setMode(mode);
    QSignalSpy dismissed(&presenter, &DevicePairingPresenter::dismissRequested);
    // Moves away from the phase the presenter was built with and back again, so both calls are
    // real changes. In the first row that gives one dismissal, for reaching vaultReady, and none
    // for leaving it.
    state.setPhase(from);
    state.setPhase(to);
    QCOMPARE(dismissed.size(), closes ? 1 : 0);
}

void TestDevicePairingPresenter::lockClosesTheGivingSheet()
{
    TestDevice device;
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);
    state.setActiveDesktopPairingSession(
        session(Mode::desktopSourceMobileTarget, Status::waitingForApproval));
    // Any payload will do, as the test only asks whether it is gone afterwards.
    state.setActiveDesktopPairingQRPayload(QStringLiteral("{}"));
    DevicePairingPresenter presenter(&state, fixedName());
    presenter.setMode(DevicePairingPresenter::Giving);
    QSignalSpy dismissed(&presenter, &DevicePairingPresenter::dismissRequested);
    // Requiring the local unlock must do two things: ask for the sheet to be closed and remove the
    // session and QR payload from AppState, so neither remains behind a locked vault.
    state.setIsLocalVaultUnlockRequired(true);
    QCOMPARE(dismissed.size(), 1);
    QVERIFY(!state.activeDesktopPairingSession());
    QVERIFY(!state.activeDesktopPairingQRPayload());
}

void TestDevicePairingPresenter::oneStartPerOpening()
{
    // The result holds the state and the device that the references below point into, so it has to
    // outlive the presenters.
    auto open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    AppState &state = *open.state;
    // Counts the starts: the name is looked up once for each start, so a second start in the same
    // opening would make it two.
    int lookups = 0;
    auto lookup = [&lookups]() -> QCoro::Task<QString> {
        ++lookups;
        co_return computerName;
    };
    {
        DevicePairingPresenter presenter(&state, lookup);
        presenter.setMode(DevicePairingPresenter::Giving);
        presenter.open();
        presenter.open(); // shown again within the same opening
        QVERIFY(QTest::qWaitFor([&] { return state.activeDesktopPairingSession().has_value(); }, 5000));
        // The session can appear before the start task has finished, so the test waits for both
        // before it reads the count and the QR payload.
        QVERIFY(QTest::qWaitFor([&] { return presenter.startTask()->isFinished(); }, 5000));
        QCOMPARE(lookups, 1);
        QCOMPARE(state.activeDesktopPairingSession()->desktopDeviceName, computerName);
        QVERIFY(!presenter.qrPayload().isEmpty());
        QCOMPARE(presenter.verificationCode(), state.activeDesktopPairingSession()->verificationCode);
    }
    // The sheet went away: nothing of the pairing stays.
    QVERIFY(!state.activeDesktopPairingSession());
    QVERIFY(!state.activeDesktopPairingQRPayload());
    QVERIFY(!state.activeDesktopPairingSecret());

    DevicePairingPresenter again(&state, lookup);
    again.setMode(DevicePairingPresenter::Giving);
    again.open();
    QVERIFY(QTest::qWaitFor([&] { return state.activeDesktopPairingSession().has_value(); }, 5000));
    // A new presenter is a new opening, so it looks up the name and creates a session again.
    QCOMPARE(lookups, 2);
    // The server's own count: two openings made two sessions, so the repeated open() above did not
    // create a third.
    QCOMPARE(m_backend.accountData(open.userID()).value("pairingSessions").toInt(), 2);
}

// The three ways a running loop can end. The test turns the string into a branch, and its last
// branch takes whatever is neither "close" nor "terminal".
void TestDevicePairingPresenter::pollLoop_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("Close") << "close";
    QTest::newRow("the phone cancels: a terminal status") << "terminal";
    QTest::newRow("the phase leaves the open vault") << "phase";
}

void TestDevicePairingPresenter::pollLoop()
{
    QFETCH(QString, ending);
    auto open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    AppState &state = *open.state;
    ManualSleeper &sleeper = *open.device->sleeper;
    // Runs on every way out, including a failed check that returns early. A hold left on the
    // shared backend would otherwise catch a request of the next test.
    auto release = qScopeGuard([this] { m_backend.clearFaults(); });
    const QString poll = functionPath(QStringLiteral("getPairingSession"));

    DevicePairingPresenter presenter(&state, fixedName());
    presenter.setMode(DevicePairingPresenter::Giving);
    presenter.open();
    QVERIFY(QTest::qWaitFor([&] { return state.activeDesktopPairingSession().has_value(); }, 5000));
    const QString sessionId = state.activeDesktopPairingSession()->sessionId;
    // The loop must already be waiting before the clock moves, or the 1.9 s below would not be
    // part of its 2 s.
    QVERIFY(waitUntilPollWaits(sleeper));

    // None before 2 s, one at 2 s.
    QVERIFY(m_backend.holdNext(poll));
    sleeper.advance(1.9);
    // Gives an early request the chance to go out, so the zero below means that none was sent.
    drainEvents();
    QCOMPARE(m_backend.heldRequestCount(), 0);
    sleeper.advance(0.1);
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
    QVERIFY(m_backend.releaseHeld());
    // A second full wait shows that the loop handled the answer and went round again, and only
    // then is the status compared.
    QVERIFY(waitUntilPollWaits(sleeper));
    QCOMPARE(state.activeDesktopPairingSession()->status, Status::waitingForRecipientKey);

    if (ending == QLatin1String("close")) {
        QSignalSpy dismissed(&presenter, &DevicePairingPresenter::dismissRequested);
        presenter.close();
        QCOMPARE(dismissed.size(), 1);
        QVERIFY(!state.activeDesktopPairingSession());
    } else if (ending == QLatin1String("terminal")) {
        // Signs in to the same account as the phone would, so the cancellation reaches the server
        // without passing through this AppState. The sheet can learn of it only from its next
        // poll.
        const QString phoneToken = m_backend.signIn(open.email(), password).idToken;
        QCOMPARE(m_backend.phoneCancelPairing(phoneToken, sessionId).status, 200);
        // This poll is not held, because the one hold was used up above, so its answer arrives and
        // brings the cancelled status.
        sleeper.advance(2);
        QVERIFY(QTest::qWaitFor(
            [&] { return state.activeDesktopPairingSession()->status == Status::cancelled; }, 5000));
        // Unlike after close(), the session stays, so the sheet can tell the user why the code no
        // longer works.
        QCOMPARE(
            presenter.statusText(), QStringLiteral("This QR code is no longer valid. Generate a new one."));
    } else {
        state.setPhase(Phase::recoveryUnlock);
    }
    // All three endings meet here: no session, a final status, or a phase other than vaultReady.
    QVERIFY(!presenter.shouldPoll());

    // The loop has ended; however long the sheet stays, no poll follows.
    QVERIFY(m_backend.holdNext(poll));
    // Ten seconds would be enough for five more polls if the loop were still running.
    sleeper.advance(10);
    QVERIFY(QTest::qWaitFor(
        [&] { return presenter.pollTask() == nullptr || presenter.pollTask()->isFinished(); }, 5000));
    drainEvents();
    QCOMPARE(m_backend.heldRequestCount(), 0);
}

void TestDevicePairingPresenter::newSessionRestartsThePoll()
{
    auto open
        = openVault(m_backend, { entry(QStringLiteral("a"), QStringLiteral("alice")) }, QStringLiteral("r0"));
    AppState &state = *open.state;
    ManualSleeper &sleeper = *open.device->sleeper;
    auto release = qScopeGuard([this] { m_backend.clearFaults(); });
    const QString poll = functionPath(QStringLiteral("getPairingSession"));

    DevicePairingPresenter presenter(&state, fixedName());
    presenter.setMode(DevicePairingPresenter::Giving);
    presenter.open();
    QVERIFY(QTest::qWaitFor([&] { return state.activeDesktopPairingSession().has_value(); }, 5000));
    const QString first = state.activeDesktopPairingSession()->sessionId;
    QVERIFY(waitUntilPollWaits(sleeper));
    // Keeps the old task reachable after the presenter has moved on to a new one, so its end can
    // be checked.
    const AsyncTaskPtr firstLoop = presenter.pollTask();
    // Leaves 0.5 s of the first wait. If the old loop lived on, its poll would fall inside the 1.9
    // s window checked at the end.
    sleeper.advance(1.5);

    // "Generate New Code": the code goes at once, the old loop ends, and the
    // new session's first poll comes a full 2 s after it appeared.
    presenter.generateNewCode();
    // Checked without turning the event loop, so the old code must be gone when generateNewCode
    // returns, not once the server has answered.
    QVERIFY(!presenter.hasSession());
    QVERIFY(presenter.qrPayload().isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return state.activeDesktopPairingSession().has_value(); }, 5000));
    QVERIFY(state.activeDesktopPairingSession()->sessionId != first);
    QVERIFY(QTest::qWaitFor([&] { return firstLoop->isFinished(); }, 5000));
    QVERIFY(presenter.pollTask() != firstLoop);
    // A full 2 s as the earliest deadline also shows that the old wait, with 0.5 s left, is no
    // longer armed.
    QVERIFY(waitUntilPollWaits(sleeper));

    QVERIFY(m_backend.holdNext(poll));
    sleeper.advance(1.9);
    drainEvents();
    QCOMPARE(m_backend.heldRequestCount(), 0);
    sleeper.advance(0.1);
    // The request is still held when the test ends; the guard above clears it on the way out.
    QVERIFY(QTest::qWaitFor([this] { return m_backend.heldRequestCount() == 1; }, 5000));
}

// Unlike QTEST_GUILESS_MAIN, this picks the application class to suit the Qt modules the test is
// built with.
QTEST_MAIN(TestDevicePairingPresenter)
#include "tst_devicepairingpresenter.moc"
