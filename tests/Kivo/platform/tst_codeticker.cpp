/*
 * Drives a CodeTicker through simulated time and checks when it ticks and which time it reports.
 * ManualClock derives the wall time from the ManualSleeper the ticker waits on, so advancing the
 * sleeper moves both and no test waits in real time. hold() ticks at once and starts a schedule
 * that aims 5 ms past each second of the server's clock. The server offset is shared state in
 * KivoClock, so it is reset around each test.
 */
#include "Kivo/platform/CodeTicker.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {
// 2026-12-17 10:00:00 UTC.
constexpr KivoDate tenOClock = 1797501600.0;

// A wall clock that moves with the manual sleeper.
struct ManualClock
{
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    KivoDate start = tenOClock;
    // Initialised from sleeper, which must therefore stay declared above it.
    double origin = sleeper->now();
    // Moves the wall clock alone, without any time passing for the sleeper.
    double skew = 0;
    KivoDate operator()() const { return start + (sleeper->now() - origin) + skew; }
};

// Doubles of this size are about 2.4e-7 apart, so sums of fractions cannot be compared exactly.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}
} // namespace

class TestCodeTicker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row too, so one row's offset cannot reach the next.
    void init() { KivoClock::reset(); }
    void cleanup() { KivoClock::reset(); }
    void ticks_data();
    void ticks();
    void followsAnOffsetChange();
    void runsOnlyWhileHeld();
    void catchesUpAfterSuspend();
};

void TestCodeTicker::ticks_data()
{
    QTest::addColumn<double>("startFraction");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QList<double>>("expected"); // fractions of local seconds after 10:00:00
    QTest::newRow("started mid-second") << 0.300 << 0.0 << QList<double> { 0.300, 1.005, 2.005, 3.005 };
    QTest::newRow("started on a tick") << 0.005 << 0.0 << QList<double> { 0.005, 1.005, 2.005 };
    QTest::newRow("started just before a tick") << 0.004 << 0.0 << QList<double> { 0.004, 0.005, 1.005 };
    // Local 0.300 is server 2.800. The next server second, 3.000, plus 5 ms is local 0.505.
    QTest::newRow("server 2.5 s ahead") << 0.300 << 2.5 << QList<double> { 0.300, 0.505, 1.505, 2.505 };
    QTest::newRow("server 0.2 s behind") << 0.0 << -0.2 << QList<double> { 0.0, 0.205, 1.205 };
}

void TestCodeTicker::ticks()
{
    QFETCH(double, startFraction);
    QFETCH(double, offset);
    QFETCH(QList<double>, expected);
    KivoClock::update(1000.0 + offset, 1000.0);
    ManualClock clock;
    clock.start = tenOClock + startFraction;
    CodeTicker ticker(clock.sleeper, [&clock] { return clock(); });

    QList<double> seen;
    // Connected before hold(), because the first expected entry is the tick that hold() itself
    // causes.
    connect(&ticker, &CodeTicker::nowChanged, [&] { seen << ticker.now() - tenOClock; });
    ticker.hold();
    while (seen.size() < expected.size())
        clock.sleeper->advance(clock.sleeper->nextWait());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(near(seen.at(i), expected.at(i)), qPrintable(QString::number(seen.at(i), 'f', 6)));
}

void TestCodeTicker::followsAnOffsetChange()
{
    ManualClock clock;
    clock.start = tenOClock + 0.3;
    CodeTicker ticker(clock.sleeper, [&clock] { return clock(); });
    ticker.hold();
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY(near(ticker.now() - tenOClock, 1.005));

    // A reply moves the server clock 0.25 s ahead. The tick already scheduled
    // stays; every tick computed after it follows the new offset.
    KivoClock::update(2000.25, 2000.0);
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY(near(ticker.now() - tenOClock, 2.005));
    // At local 2.005 the server is at 2.255; its next tick, 3.005, falls at local 2.755.
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY2(
        near(ticker.now() - tenOClock, 2.755), qPrintable(QString::number(ticker.now() - tenOClock, 'f', 6)));
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY(near(ticker.now() - tenOClock, 3.755));
}

void TestCodeTicker::runsOnlyWhileHeld()
{
    ManualClock clock;
    CodeTicker ticker(clock.sleeper, [&clock] { return clock(); });
    QSignalSpy ticks(&ticker, &CodeTicker::nowChanged);
    QVERIFY(!ticker.isRunning());
    QCOMPARE(clock.sleeper->armedCount(), 0);

    ticker.hold(); // first window shown: an immediate tick
    ticker.hold(); // second window
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(clock.sleeper->armedCount(), 1);
    // The clock starts exactly on a second, so ticks fall at 0.005, 1.005 and 2.005: three more,
    // four in all.
    clock.sleeper->advance(3);
    QCOMPARE(ticks.count(), 4);

    ticker.release();
    QVERIFY(ticker.isRunning());
    ticker.release(); // every window hidden: nothing armed, no CPU
    QVERIFY(!ticker.isRunning());
    QCOMPARE(clock.sleeper->armedCount(), 0);
    clock.sleeper->advance(10);
    QCOMPARE(ticks.count(), 4);
    // The count stops at 0; if it went negative, the next hold() would not start the ticker.
    ticker.release(); // an extra release is harmless
    QCOMPARE(ticker.holdCount(), 0);

    ticker.hold();
    QCOMPARE(ticks.count(), 5);
    QVERIFY(near(ticker.now(), clock()));
}

void TestCodeTicker::catchesUpAfterSuspend()
{
    ManualClock clock;
    clock.start = tenOClock + 0.5;
    CodeTicker ticker(clock.sleeper, [&clock] { return clock(); });
    QSignalSpy ticks(&ticker, &CodeTicker::nowChanged);
    ticker.hold();

    // The machine sleeps for an hour: one tick on wake-up, at the present.
    clock.sleeper->jump(3600);
    clock.sleeper->settle();
    QCOMPARE(ticks.count(), 2);
    QVERIFY(near(ticker.now(), tenOClock + 3600.5));
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY(near(ticker.now(), tenOClock + 3601.005));

    // The wall clock is set back a minute: the ticker follows within a second.
    clock.skew = -60;
    // This wait was armed before the change and still lasts about a second. It ends at 3602.005 -
    // 60 = 3542.005, well under the limit checked below.
    clock.sleeper->advance(clock.sleeper->nextWait());
    clock.sleeper->advance(clock.sleeper->nextWait());
    QVERIFY2(ticker.now() < tenOClock + 3600, qPrintable(QString::number(ticker.now() - tenOClock, 'f', 3)));
}

QTEST_GUILESS_MAIN(TestCodeTicker)
#include "tst_codeticker.moc"
