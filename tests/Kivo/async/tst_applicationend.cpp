#include "Kivo/async/AsyncTask.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

// What becomes of the tasks still running when the application object goes:
// no turn of the event loop follows, so each must be ended there, or its
// frames stay behind for good. Each test function runs an application object
// of its own.
class TestApplicationEnd : public QObject
{
    Q_OBJECT

private slots:
    void unfinishedTasksEndWithTheApplication_data();
    void unfinishedTasksEndWithTheApplication();
};

void TestApplicationEnd::unfinishedTasksEndWithTheApplication_data()
{
    QTest::addColumn<bool>("ownerCancelsAfterTheLoop");
    // A QML action's task waiting for the state's task, which the state's
    // teardown cancels after the event loop has ended; the action's own task
    // nobody cancels.
    QTest::newRow("waiting for a task its owner cancelled") << true;
    // Nobody cancels either task.
    QTest::newRow("nobody cancels") << false;
}

void TestApplicationEnd::unfinishedTasksEndWithTheApplication()
{
    QFETCH(bool, ownerCancelsAfterTheLoop);
    int argc = 1;
    char name[] = "tst_applicationend";
    char *argv[] = { name, nullptr };
    auto application = std::make_unique<QCoreApplication>(argc, argv);

    auto sleeper = std::make_shared<ManualSleeper>();
    auto workUnwound = std::make_shared<bool>(false);
    auto waiterUnwound = std::make_shared<bool>(false);
    auto work = AsyncTask::spawn([sleeper, workUnwound]() -> QCoro::Task<void> {
        const auto onExit = qScopeGuard([workUnwound] { *workUnwound = true; });
        co_await sleeper->sleep(60);
    });
    auto waiterBody = [work, waiterUnwound]() -> QCoro::Task<void> {
        const auto onExit = qScopeGuard([waiterUnwound] { *waiterUnwound = true; });
        co_await work->wait();
    };
    std::weak_ptr<AsyncTask> waiter = AsyncTask::spawn(std::move(waiterBody));
    drainEvents();
    QCOMPARE(sleeper->armedCount(), 1);

    if (ownerCancelsAfterTheLoop)
        work->cancel();
    const std::weak_ptr<AsyncTask> workHandle = work;
    work.reset();
    QVERIFY(!*waiterUnwound);

    application.reset();
    QVERIFY(*workUnwound);
    QVERIFY(*waiterUnwound);
    QVERIFY(workHandle.expired());
    QVERIFY(waiter.expired());
    QCOMPARE(sleeper->armedCount(), 0);
    QCOMPARE(sleeper.use_count(), 1);
}

QTEST_APPLESS_MAIN(TestApplicationEnd)
#include "tst_applicationend.moc"
