/*
 * Checks a clock that holds one offset between server time and local time and works out dates and
 * refresh ticks from it. The offset is static state shared by all the tests, so each starts from
 * reset(). A test stores an offset with update() and reads its effect through offset(),
 * serverDate(), now() or nextTick(). The longer form of nextTick() takes the offset as an argument
 * instead, which lets its table run without stored state.
 */
#include "core/KivoClock.h"
#include <QTest>
#include <atomic>
#include <thread>

class TestKivoClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row too, not just once for each test function.
    void init() { KivoClock::reset(); }

    void startsWithNoOffset()
    {
        QCOMPARE(KivoClock::offset(), 0.0);
        QCOMPARE(KivoClock::serverDate(1000.25), 1000.25);
    }

    void updateReplacesTheOffset_data()
    {
        QTest::addColumn<double>("serverDate");
        QTest::addColumn<double>("localDate");
        QTest::addColumn<double>("expectedOffset");
        QTest::newRow("ninety seconds ahead") << 1090.0 << 1000.0 << 90.0;
        QTest::newRow("behind") << 1000.0 << 1012.5 << -12.5;
        QTest::newRow("fractions kept") << 1000.125 << 1000.0 << 0.125;
    }

    void updateReplacesTheOffset()
    {
        QFETCH(double, serverDate);
        QFETCH(double, localDate);
        QFETCH(double, expectedOffset);
        // This leaves an offset of 4000, so a mean of both calls would give 2045 in the first row
        // instead of 90.
        KivoClock::update(5000, 1000); // replaced, not averaged
        KivoClock::update(serverDate, localDate);
        QCOMPARE(KivoClock::offset(), expectedOffset);
        QCOMPARE(KivoClock::serverDate(2000.0), 2000.0 + expectedOffset);
    }

    void updateIgnoresInstantsThatAreNotFinite_data()
    {
        QTest::addColumn<double>("serverDate");
        QTest::addColumn<double>("localDate");
        QTest::newRow("server NaN") << qQNaN() << 1000.0;
        QTest::newRow("local NaN") << 1000.0 << qQNaN();
        QTest::newRow("server infinite") << qInf() << 1000.0;
        // Infinity minus infinity is NaN, so this row ends in a difference that is not a number
        // although neither input is NaN.
        QTest::newRow("both infinite") << qInf() << qInf();
    }

    void updateIgnoresInstantsThatAreNotFinite()
    {
        QFETCH(double, serverDate);
        QFETCH(double, localDate);
        // A known offset goes in first, which shows that a refused update keeps the old value and
        // does not fall back to 0.
        KivoClock::update(1012.5, 1000);
        KivoClock::update(serverDate, localDate);
        QCOMPARE(KivoClock::offset(), 12.5);
    }

    void nowFollowsTheServer()
    {
        const double local = KivoClock::localNow();
        KivoClock::update(local + 90, local);
        // The two clock reads happen one after the other, so the check leaves a second for the
        // time between them.
        QVERIFY(qAbs(KivoClock::now() - (KivoClock::localNow() + 90)) < 1.0);
    }

    void nextTick_data()
    {
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("expected");
        QTest::newRow("just before the lead") << 10.004 << 0.0 << 10.005;
        // A time already on a tick moves on to the next one. Returning 10.005 again would leave a
        // caller that waits for the tick stuck in place.
        QTest::newRow("exactly on the lead") << 10.005 << 0.0 << 11.005;
        QTest::newRow("whole second") << 10.0 << 0.0 << 10.005;
        QTest::newRow("mid second") << 10.5 << 0.0 << 11.005;
        QTest::newRow("positive offset") << 100.004 << 90.0 << 100.005;
        // Local 100.5 is 100.25 on the server, whose next tick is 101.005; taking the offset off
        // again gives 101.255 locally.
        QTest::newRow("negative offset") << 100.5 << -0.25 << 101.255;
        // Seconds round down, not toward zero: the tick after -3.5 belongs to second -3, which
        // gives -2.995.
        QTest::newRow("before 1970") << -3.5 << 0.0 << -2.995;
    }

    void nextTick()
    {
        QFETCH(double, after);
        QFETCH(double, offset);
        QFETCH(double, expected);
        const double tick = KivoClock::nextTick(after, offset, 0.005);
        QVERIFY2(qAbs(tick - expected) < 1e-9, qPrintable(QString::number(tick, 'f', 6)));
        QVERIFY(tick > after);
    }

    void nextTickUsesTheStoredOffset()
    {
        KivoClock::update(1090.0, 1000.0);
        // The offset is a whole 90 seconds, so local ticks keep the same fraction as with no
        // offset. The omitted lead must default to 0.005.
        QVERIFY(qAbs(KivoClock::nextTick(10.004) - 10.005) < 1e-9);
        QVERIFY(qAbs(KivoClock::nextTick(10.005) - 11.005) < 1e-9);
    }

    void concurrentReadersSeeWholeValues()
    {
        std::atomic<bool> torn = false;
        std::thread writer([] {
            for (int i = 0; i < 20000; ++i)
                KivoClock::update(i % 2 ? 1e300 : -1e300, 0);
        });
        std::thread reader([&] {
            for (int i = 0; i < 20000; ++i) {
                const double value = KivoClock::offset();
                // Zero is allowed because the reader may run before the writer's first update().
                if (value != 0 && value != 1e300 && value != -1e300)
                    torn = true;
            }
        });
        // Both threads must end before the result is read, and the reader also holds a reference
        // to the local flag.
        writer.join();
        reader.join();
        QVERIFY(!torn);
    }
};

QTEST_GUILESS_MAIN(TestKivoClock)
#include "tst_kivoclock.moc"
