/*
 * Runs a toast center on a hand-moved clock and checks that a message goes exactly when its
 * seconds have passed. The tests share one sleeper with the center: they show a message, advance
 * the sleeper, then read back the message or the number of armed waits. No test waits in real
 * time, so an edge such as 1.599 s against 1.6 s can be checked exactly.
 */
#include "Kivo/qml/kit/ToastCenter.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QSignalSpy>
#include <QtTest>

class TestToastCenter : public QObject
{
    Q_OBJECT

private slots:
    void showsForItsDuration();
    void aNewMessageRestartsTheTime();
    void zeroSeconds();
    void destroyedWhileWaiting();
};

void TestToastCenter::showsForItsDuration()
{
    auto sleeper = std::make_shared<ManualSleeper>();
    ToastCenter toasts(sleeper);
    QVERIFY(!toasts.hasMessage());
    toasts.show(QStringLiteral("GitHub code copied"), 1.6);
    QVERIFY(toasts.hasMessage());
    QCOMPARE(toasts.message(), QStringLiteral("GitHub code copied"));
    sleeper->advance(1.599);
    QVERIFY(toasts.hasMessage());
    sleeper->advance(0.001);
    QVERIFY(!toasts.hasMessage());
    QCOMPARE(sleeper->armedCount(), 0);
}

void TestToastCenter::aNewMessageRestartsTheTime()
{
    auto sleeper = std::make_shared<ManualSleeper>();
    ToastCenter toasts(sleeper);
    QSignalSpy changes(&toasts, &ToastCenter::messageChanged);
    toasts.show(QStringLiteral("GitHub code copied"), 1.6);
    sleeper->advance(1.0);
    toasts.show(QStringLiteral("Slack code copied"), 1.6);
    QCOMPARE(toasts.message(), QStringLiteral("Slack code copied"));
    // The second message replaced the first wait instead of adding one. A leftover wait would
    // clear the new message 0.6 s into its time.
    QCOMPARE(sleeper->armedCount(), 1);
    sleeper->advance(1.599); // 2.599 s after the first copy
    QVERIFY(toasts.hasMessage());
    QCOMPARE(toasts.message(), QStringLiteral("Slack code copied"));
    sleeper->advance(0.001); // 2.6 s after the first
    QVERIFY(!toasts.hasMessage());
    // First text, second text, cleared.
    QCOMPARE(changes.count(), 3);

    // The same text again is shown again.
    toasts.show(QStringLiteral("Slack code copied"), 1.6);
    QVERIFY(toasts.hasMessage());
    QCOMPARE(changes.count(), 4);
}

void TestToastCenter::zeroSeconds()
{
    auto sleeper = std::make_shared<ManualSleeper>();
    ToastCenter toasts(sleeper);
    toasts.show(QStringLiteral("Copied"), 0);
    QVERIFY(toasts.hasMessage());
    // Zero seconds does not clear the message within show() itself; it goes once the sleeper
    // settles.
    sleeper->settle();
    QVERIFY(!toasts.hasMessage());
}

void TestToastCenter::destroyedWhileWaiting()
{
    auto sleeper = std::make_shared<ManualSleeper>();
    {
        // The inner scope destroys the center while the sleeper lives on.
        ToastCenter toasts(sleeper);
        toasts.show(QStringLiteral("Copied"), 1.6);
        QCOMPARE(sleeper->armedCount(), 1);
    }
    QCOMPARE(sleeper->armedCount(), 0);
    sleeper->advance(5);
}

QTEST_GUILESS_MAIN(TestToastCenter)
#include "tst_toastcenter.moc"
