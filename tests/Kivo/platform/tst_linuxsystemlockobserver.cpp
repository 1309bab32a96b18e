// The system lock observer on the test's private bus, which stands for both the
// system and the session bus: a stand-in owns logind's and the screen savers'
// names and sends their signals; the state locks only when its lock is on and
// the vault is open.
#include "Kivo/platform/LinuxSystemLockObserver.h"
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "tests/Kivo/support/LoginSessionStandIn.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/KeychainStore.h"
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using Phase = AppState::Phase;

namespace {

// The path most tests hand out as the observer's own session. The c9 path below stands for
// somebody else's, until followsANewLoginManager makes it the observer's own.
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c2");
const QString otherSessionPath = QStringLiteral("/org/freedesktop/login1/session/c9");
const QString gnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString freedesktopScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusConnection privateBus()
{
    return QDBusConnection::sessionBus();
}

// Sends one event, by name, as the owner of the services (or as a stranger).
void send(LoginSessionStandIn &standIn, const QString &event)
{
    const QVariantMap lockedHintTrue { { QStringLiteral("LockedHint"), true } };
    if (event == QLatin1String("sleep"))
        standIn.sendPrepareForSleep(true);
    else if (event == QLatin1String("wake"))
        standIn.sendPrepareForSleep(false);
    else if (event == QLatin1String("session Lock"))
        standIn.sendSessionLock(sessionPath);
    else if (event == QLatin1String("another session's Lock"))
        standIn.sendSessionLock(otherSessionPath);
    else if (event == QLatin1String("LockedHint true"))
        standIn.sendSessionPropertiesChanged(sessionPath, lockedHintTrue);
    else if (event == QLatin1String("another session's LockedHint true"))
        standIn.sendSessionPropertiesChanged(otherSessionPath, lockedHintTrue);
    else if (event == QLatin1String("LockedHint false"))
        standIn.sendSessionPropertiesChanged(sessionPath, { { QStringLiteral("LockedHint"), false } });
    else if (event == QLatin1String("LockedHint true, other interface"))
        standIn.sendSessionPropertiesChanged(
            sessionPath, lockedHintTrue, {}, QStringLiteral("org.example.Other"));
    else if (event == QLatin1String("Active false"))
        standIn.sendSessionPropertiesChanged(sessionPath, { { QStringLiteral("Active"), false } });
    else if (event == QLatin1String("Active true"))
        standIn.sendSessionPropertiesChanged(sessionPath, { { QStringLiteral("Active"), true } });
    else if (event.startsWith(QLatin1String("invalidated ")))
        standIn.sendSessionPropertiesChanged(
            sessionPath, {}, { event.section(u' ', 1, 1).section(u',', 0, 0) });
    else if (event == QLatin1String("GNOME screen saver on"))
        standIn.sendScreenSaverActiveChanged(
            gnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver"), true);
    else if (event == QLatin1String("GNOME screen saver off"))
        standIn.sendScreenSaverActiveChanged(
            gnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver"), false);
    else if (event == QLatin1String("freedesktop screen saver on"))
        standIn.sendScreenSaverActiveChanged(freedesktopScreenSaver, QStringLiteral("/ScreenSaver"), true);
    else if (event == QLatin1String("freedesktop screen saver off"))
        standIn.sendScreenSaverActiveChanged(freedesktopScreenSaver, QStringLiteral("/ScreenSaver"), false);
    else if (event == QLatin1String("freedesktop screen saver on, long path"))
        standIn.sendScreenSaverActiveChanged(
            freedesktopScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), true);
    else if (event == QLatin1String("stranger's sleep"))
        LoginSessionStandIn::sendAsStranger(LoginSessionStandIn::prepareForSleepSignal(true));
    else if (event == QLatin1String("stranger's session Lock"))
        LoginSessionStandIn::sendAsStranger(LoginSessionStandIn::sessionLockSignal(sessionPath));
    else if (event == QLatin1String("stranger's screen saver"))
        LoginSessionStandIn::sendAsStranger(LoginSessionStandIn::screenSaverSignal(
            gnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver"), true));
    else
        QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
}

// Writes the setting through a short-lived store on the device's own settings and keychain
// service. The tests call this before they build AppState, so the state finds the lock already on.
void turnLockOn(TestDevice &device)
{
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(true);
}

} // namespace

class TestLinuxSystemLockObserver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void events_data();
    void events();
    void sessionLookup_data();
    void sessionLookup();
    void followsANewLoginManager();
    void stateGoneBeforeTheQueuedLock();
};

void TestLinuxSystemLockObserver::init()
{
    // Runs before each data row. Without it, the id of the desktop session running the test, or
    // one set by an earlier sessionLookup row, would steer the observer's search for its session.
    qunsetenv("XDG_SESSION_ID");
}

// Nine events that count give three rows each and thirteen that do not give one each, 40 rows in
// all.
void TestLinuxSystemLockObserver::events_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("lockOn");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("heard"); // the event the observer reports, empty when it ignores it
    QTest::addColumn<bool>("locks");

    // Pairs what is sent with what the observer must report. Several signals share one report: a
    // changed LockedHint and an invalidated one that now reads true are both "screen locked".
    const QList<QPair<QString, QString>> events {
        { QStringLiteral("sleep"), QStringLiteral("sleep") },
        { QStringLiteral("session Lock"), QStringLiteral("session lock") },
        { QStringLiteral("LockedHint true"), QStringLiteral("screen locked") },
        { QStringLiteral("Active false"), QStringLiteral("session inactive") },
        { QStringLiteral("invalidated LockedHint, now true"), QStringLiteral("screen locked") },
        { QStringLiteral("invalidated Active, now false"), QStringLiteral("session inactive") },
        { QStringLiteral("GNOME screen saver on"), QStringLiteral("screen saver") },
        { QStringLiteral("freedesktop screen saver on"), QStringLiteral("screen saver") },
        { QStringLiteral("freedesktop screen saver on, long path"), QStringLiteral("screen saver") },
    };
    for (const auto &[event, heard] : events) {
        // The three rows differ only in lock setting and phase, and all expect the same report.
        // The observer announces the event either way; only whether the vault locks depends on the
        // state.
        QTest::addRow("%s, lock on", qPrintable(event))
            << event << true << Phase::vaultReady << heard << true;
        QTest::addRow("%s, lock off", qPrintable(event))
            << event << false << Phase::vaultReady << heard << false;
        // In this phase the vault is not open yet, so there is nothing to lock even though the
        // lock is on.
        QTest::addRow("%s, asking for the passphrase", qPrintable(event))
            << event << true << Phase::recoveryUnlock << heard << false;
    }

    // Near misses of the events above: the opposite value, another session, another interface, or
    // a sender that does not own the service's name.
    const QStringList ignored {
        QStringLiteral("wake"),
        QStringLiteral("LockedHint false"),
        QStringLiteral("Active true"),
        QStringLiteral("invalidated LockedHint, now false"),
        QStringLiteral("invalidated Active, now true"),
        QStringLiteral("LockedHint true, other interface"),
        QStringLiteral("another session's Lock"),
        QStringLiteral("another session's LockedHint true"),
        QStringLiteral("GNOME screen saver off"),
        QStringLiteral("freedesktop screen saver off"),
        QStringLiteral("stranger's sleep"),
        QStringLiteral("stranger's session Lock"),
        QStringLiteral("stranger's screen saver"),
    };
    // The empty report is what sends events() into its branch for ignored events.
    for (const QString &event : ignored)
        QTest::addRow("%s", qPrintable(event)) << event << true << Phase::vaultReady << QString() << false;
}

void TestLinuxSystemLockObserver::events()
{
    QFETCH(QString, event);
    QFETCH(bool, lockOn);
    QFETCH(Phase, phase);
    QFETCH(QString, heard);
    QFETCH(bool, locks);

    // Comes before the observer, so the names are owned and the session can be looked up when the
    // observer starts.
    LoginSessionStandIn standIn;
    QVERIFY(standIn.ownsNames());
    standIn.sessionOfAnyProcess = sessionPath;
    // The suffix of an event sets what a later read of the properties returns; other events leave
    // the session unlocked and active. Both properties follow the same suffix: for "invalidated
    // Active, now true" LockedHint is true as well, and the row still expects silence. A property
    // the signal did not name must therefore not cause a report.
    standIn.sessionProperties = {
        { QStringLiteral("LockedHint"), event.endsWith(QLatin1String("now true")) },
        { QStringLiteral("Active"), !event.endsWith(QLatin1String("now false")) },
    };
    TestDevice device;
    if (lockOn)
        turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(phase);

    LinuxSystemLockObserver observer(&state, privateBus(), privateBus());
    // Session signals can only be matched once the session's path is known, so nothing is sent
    // before the lookup has finished.
    QTRY_COMPARE(observer.sessionPath(), sessionPath);
    QSignalSpy heardEvents(&observer, &LinuxSystemLockObserver::lockEventReceived);

    send(standIn, event);
    if (heard.isEmpty()) {
        // The owner's next signal arrives after the ignored one: once it is
        // heard, the first was seen and dropped.
        standIn.sendPrepareForSleep(true);
        QTRY_VERIFY(!heardEvents.isEmpty());
        standIn.sync();
        drainEvents();
        // The count matters as much as the name. A stranger's sleep would also be reported as
        // "sleep", and only a second entry would give it away.
        QCOMPARE(heardEvents.count(), 1);
        QCOMPARE(heardEvents.at(0).at(0).toString(), QStringLiteral("sleep"));
        // Whether the state locked is not checked here, because the sleep sent as a marker locks
        // it by itself.
        return;
    }
    QTRY_COMPARE(heardEvents.count(), 1);
    QCOMPARE(heardEvents.at(0).at(0).toString(), heard);
    // When no lock is expected this passes at once, before a wrongly queued lock could have run.
    // That is why the same comparison is repeated after the drain below.
    QTRY_COMPARE(state.isLocalVaultUnlockRequired(), locks);
    // The lock is queued: nothing more arrives, and a lock off stays open.
    standIn.sync();
    drainEvents();
    QCOMPARE(heardEvents.count(), 1);
    QCOMPARE(state.isLocalVaultUnlockRequired(), locks);
}

void TestLinuxSystemLockObserver::sessionLookup_data()
{
    QTest::addColumn<QString>("sessionID"); // $XDG_SESSION_ID, empty when unset
    QTest::addColumn<bool>("knownID");
    QTest::addColumn<bool>("byProcess");
    QTest::addColumn<bool>("userHasDisplay");
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<bool>("found");

    // The observer lives in the test process, so these are the ids it has to ask about.
    const QString pid = QString::number(getpid());
    const QString uid = QString::number(getuid());
    // The later steps would succeed too, yet a single call is expected: a session found by id ends
    // the search.
    QTest::newRow("by the session id")
        << "c2" << true << true << true << QStringList { "GetSession c2" } << true;
    // An id the login manager does not know is not final; the search goes on with the process.
    QTest::newRow("unknown id, by process")
        << "c404" << false << true << true << QStringList { "GetSession c404", "GetSessionByPID " + pid }
        << true;
    // Without an id the GetSession step is skipped altogether, not tried with an empty argument.
    QTest::newRow("no id, by process")
        << "" << false << true << true << QStringList { "GetSessionByPID " + pid } << true;
    // The last step takes two calls, first for the user and then for that user's Display property.
    QTest::newRow("no id, the user's display session")
        << "" << false << false << true
        << QStringList { "GetSessionByPID " + pid, "GetUser " + uid, "Get Display" } << true;
    // The user has no display session here, so no Get Display follows.
    QTest::newRow("no session at all") << "" << false << false << false
                                       << QStringList { "GetSessionByPID " + pid, "GetUser " + uid } << false;
}

void TestLinuxSystemLockObserver::sessionLookup()
{
    QFETCH(QString, sessionID);
    QFETCH(bool, knownID);
    QFETCH(bool, byProcess);
    QFETCH(bool, userHasDisplay);
    QFETCH(QStringList, lookups);
    QFETCH(bool, found);

    LoginSessionStandIn standIn;
    if (knownID)
        standIn.sessionsByID.insert(sessionID, sessionPath);
    if (byProcess)
        standIn.sessionOfAnyProcess = sessionPath;
    if (userHasDisplay)
        standIn.userDisplayPath = sessionPath;
    // Has to be set before the observer is built, and init() removes it again before the next row.
    if (!sessionID.isEmpty())
        qputenv("XDG_SESSION_ID", sessionID.toUtf8());
    TestDevice device;
    turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);

    LinuxSystemLockObserver observer(&state, privateBus(), privateBus());
    // Compares the whole list, so a call too many or in the wrong order fails as well as a missing
    // one.
    QTRY_COMPARE(standIn.calls, lookups);
    // An empty path is also what the observer starts with, so late replies get their chance to
    // arrive before it is checked.
    if (!found) {
        standIn.sync();
        drainEvents();
        QCOMPARE(observer.sessionPath(), QString());
        return;
    }
    QTRY_COMPARE(observer.sessionPath(), sessionPath);
    // Shows that the path found is also the one listened to: the lock signal is sent on it and
    // must lock the vault.
    standIn.sendSessionLock(sessionPath);
    QTRY_VERIFY(state.isLocalVaultUnlockRequired());
}

void TestLinuxSystemLockObserver::followsANewLoginManager()
{
    TestDevice device;
    turnLockOn(device);
    AppState state(device.environment());
    state.setPhase(Phase::vaultReady);

    // Held by pointer so that the login manager can vanish in the middle of the test while the
    // observer lives on.
    auto first = std::make_unique<LoginSessionStandIn>(QStringLiteral("first-logind"));
    first->sessionOfAnyProcess = sessionPath;
    LinuxSystemLockObserver observer(&state, privateBus(), privateBus());
    QTRY_COMPARE(observer.sessionPath(), sessionPath);

    first.reset(); // logind stops: its session is forgotten
    // Waiting for the empty path first makes sure that the path seen later comes from a fresh
    // lookup and is not left over.
    QTRY_COMPARE(observer.sessionPath(), QString());

    LoginSessionStandIn second(QStringLiteral("second-logind"));
    QVERIFY(second.ownsNames());
    // A different path from the first one, so an observer that merely restored its old session
    // would fail.
    second.sessionOfAnyProcess = otherSessionPath;
    QTRY_COMPARE(observer.sessionPath(), otherSessionPath);
    QSignalSpy heardEvents(&observer, &LinuxSystemLockObserver::lockEventReceived);
    // The observer must have moved its subscription too: the signal comes from the new owner and
    // on the new path.
    second.sendSessionLock(otherSessionPath);
    QTRY_COMPARE(heardEvents.count(), 1);
    QTRY_VERIFY(state.isLocalVaultUnlockRequired());
}

// Destroys the state inside the observer's own signal, between the report of an event and the lock
// it queued. The observer was given only a plain pointer and does not own the state, so it has to
// notice that the state is gone.
void TestLinuxSystemLockObserver::stateGoneBeforeTheQueuedLock()
{
    LoginSessionStandIn standIn;
    TestDevice device;
    turnLockOn(device);
    auto state = std::make_unique<AppState>(device.environment());
    state->setPhase(Phase::vaultReady);
    LinuxSystemLockObserver observer(state.get(), privateBus(), privateBus());

    // Starts as true, so the check below also fails if the handler never ran.
    bool lockedWhenHeard = true;
    // Connected before the spy. Qt calls slots in the order of connection, so the state is already
    // gone when the spy counts the event.
    connect(&observer, &LinuxSystemLockObserver::lockEventReceived, this, [&] {
        lockedWhenHeard = state->isLocalVaultUnlockRequired();
        state.reset();
    });
    QSignalSpy heardEvents(&observer, &LinuxSystemLockObserver::lockEventReceived);
    standIn.sendPrepareForSleep(true);
    QTRY_COMPARE(heardEvents.count(), 1);
    QVERIFY(!lockedWhenHeard); // the lock runs later, from the event loop
    drainEvents(); // the queued lock finds no state and does nothing
    QVERIFY(!state);
}

QTEST_GUILESS_MAIN(TestLinuxSystemLockObserver)
#include "tst_linuxsystemlockobserver.moc"
