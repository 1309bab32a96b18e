/*
 * Checks how tasks start, wait, fail and react to cancellation. The tests spawn coroutine bodies,
 * move time by hand with ManualSleeper or use the real clock with BootTimeSleeper, and turn the
 * event loop through drainEvents or the QTRY macros. Those turns matter, because spawn only queues
 * a body and resumes are delivered by the loop. Where a body captures test locals by reference, it
 * has to end before the test function returns.
 */
#include "Kivo/async/AsyncTask.h"
#include "Kivo/async/PendingResumes.h"
#include "Kivo/async/Sleeper.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <stdexcept>

class TestAsyncTask : public QObject
{
    Q_OBJECT

private slots:
    void spawnedTaskStartsAfterItsHandleIsStored();
    void cancelledBeforeStartNeverRuns();
    void bodyFailureEndsTaskQuietly();
    void manyWaitersResumeThroughTheEventLoop();
    void cancellationEndsASleepAtOnce();
    void cancelledWaiterStopsWaitingButTaskRunsOn();
    void eachTaskResumesWithItsOwnCancellation();
    void sleepEndsAfterSimulatedSuspend();
    void sleepOnTheBootClockNeverEndsEarly();
    void cancellationEndsAWaitForABackgroundComputation();
    void cancellationWinsOverAResultNotYetDelivered();
    void cancelledTasksEndWithoutTheEventLoop_data();
    void cancelledTasksEndWithoutTheEventLoop();
};

// The body looks at the variable that receives spawn's return value, so it can find itself there
// only if it starts after spawn has returned.
void TestAsyncTask::spawnedTaskStartsAfterItsHandleIsStored()
{
    AsyncTaskPtr stored;
    bool ran = false;
    bool sawItself = false;
    auto body = [&]() -> QCoro::Task<void> {
        ran = true;
        sawItself = stored != nullptr;
        co_return;
    };
    stored = AsyncTask::spawn(body);
    QVERIFY(!ran); // QCoro would already have run the body here
    QTRY_VERIFY(stored->isFinished());
    QVERIFY(ran);
    QVERIFY(sawItself);
}

// Cancelling before the event loop has turned must keep even the first line of the body from
// running, yet the task must still report itself finished.
void TestAsyncTask::cancelledBeforeStartNeverRuns()
{
    bool ran = false;
    auto body = [&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    };
    auto task = AsyncTask::spawn(body);
    task->cancel();
    QTRY_VERIFY(task->isFinished());
    QVERIFY(!ran);
}

void TestAsyncTask::bodyFailureEndsTaskQuietly()
{
    ManualSleeper sleeper;
    auto body = [&]() -> QCoro::Task<void> {
        co_await sleeper.sleep(1);
        // Thrown after a wait, so the exception arises during a resume and not inside the spawn
        // call. It has to end the task without reaching the test.
        throw std::runtime_error("boom");
    };
    auto task = AsyncTask::spawn(body);
    // The body must reach its sleep before the clock moves, since spawn has only queued it.
    drainEvents();
    sleeper.advance(1);
    QTRY_VERIFY(task->isFinished());
}

void TestAsyncTask::manyWaitersResumeThroughTheEventLoop()
{
    ManualSleeper sleeper;
    auto work = AsyncTask::spawn([&]() -> QCoro::Task<void> { co_await sleeper.sleep(5); });
    int resumed = 0;
    std::vector<AsyncTaskPtr> waiters;
    waiters.reserve(3);
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(AsyncTask::spawn([&]() -> QCoro::Task<void> {
            co_await work->wait();
            ++resumed;
        }));
    }
    drainEvents();
    QCOMPARE(resumed, 0);
    // 4.9 of the 5 seconds must release nobody. The further 0.1 below reaches the deadline, which
    // ends the work and then frees all three waiters.
    sleeper.advance(4.9);
    QCOMPARE(resumed, 0);
    QVERIFY(!work->isFinished());
    sleeper.advance(0.1);
    QTRY_COMPARE(resumed, 3);
    QVERIFY(work->isFinished());

    // Waiting for a task that has already ended returns at once.
    bool late = false;
    auto lateWaiter = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        co_await work->wait();
        late = true;
    });
    QTRY_VERIFY(late);
}

void TestAsyncTask::cancellationEndsASleepAtOnce()
{
    ManualSleeper sleeper;
    bool cancelled = false;
    // Set after either sleep, so one flag shows whether any wait returned normally despite the
    // cancellation.
    bool continued = false;
    auto task = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await sleeper.sleep(3600);
            continued = true;
        } catch (const CancellationError &) {
            cancelled = true;
        }
        // Every later wait of a cancelled task fails too.
        try {
            co_await sleeper.sleep(1);
            continued = true;
        } catch (const CancellationError &) { }
    });
    drainEvents();
    QCOMPARE(sleeper.armedCount(), 1);
    // The timer must be gone when cancel() returns, while the body may notice on a later turn of
    // the loop. Hence a plain check comes first and a QTRY check after it.
    task->cancel();
    QCOMPARE(sleeper.armedCount(), 0); // the timer is gone, no clock movement needed
    QTRY_VERIFY(task->isFinished());
    QVERIFY(cancelled);
    QVERIFY(!continued);
}

void TestAsyncTask::cancelledWaiterStopsWaitingButTaskRunsOn()
{
    ManualSleeper sleeper;
    bool workDone = false;
    auto work = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        co_await sleeper.sleep(10);
        workDone = true;
    });
    bool waiterCancelled = false;
    auto waiter = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await work->wait();
        } catch (const CancellationError &) {
            waiterCancelled = true;
        }
    });
    drainEvents();
    // Only the waiter is cancelled. The cancellation must not pass through wait() to the work,
    // whose 10-second sleep stays armed and completes below.
    waiter->cancel();
    QTRY_VERIFY(waiter->isFinished());
    QVERIFY(waiterCancelled);
    QVERIFY(!work->isFinished());
    sleeper.advance(10);
    QTRY_VERIFY(work->isFinished());
    QVERIFY(workDone);
}

void TestAsyncTask::eachTaskResumesWithItsOwnCancellation()
{
    ManualSleeper sleeper;
    QStringList log;
    auto makeBody = [&](const QString &name, int rounds) {
        // name and rounds are copied because they are parameters of makeBody and are gone when the
        // body runs. The log and the sleeper live in the test function, so references to them do.
        return [&, name, rounds]() -> QCoro::Task<void> {
            for (int i = 0; i < rounds; ++i) {
                try {
                    co_await sleeper.sleep(1);
                } catch (const CancellationError &) {
                    log << name + " cancelled";
                    co_return;
                }
                // Asks for the cancellation state right after a resume. If b's cancellation leaked
                // into a, the log would hold "a sees cancel" and the comparison would fail.
                log << name + (TaskContext::isCancelled() ? " sees cancel" : " runs");
            }
        };
    };
    auto a = AsyncTask::spawn(makeBody("a", 3));
    auto b = AsyncTask::spawn(makeBody("b", 3));
    drainEvents();
    sleeper.advance(1);
    b->cancel();
    drainEvents();
    sleeper.advance(2);
    QTRY_VERIFY(a->isFinished() && b->isFinished());
    // At 1 second both bodies finish a round. b is then cancelled in its second sleep, logs that
    // once and returns. The next 2 seconds take a through its second and third rounds.
    QCOMPARE(log, (QStringList { "a runs", "b runs", "b cancelled", "a runs", "a runs" }));
    QVERIFY(!TaskContext::current()); // outside any task again
}

void TestAsyncTask::sleepEndsAfterSimulatedSuspend()
{
    ManualSleeper sleeper;
    bool woke = false;
    auto task = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        co_await sleeper.sleep(300);
        woke = true;
    });
    drainEvents();
    // 8 * 3600 = 28,800 seconds, far beyond the 300-second deadline. The jump alone must not wake
    // the task; that happens only after settle().
    sleeper.jump(8 * 3600); // the machine slept through the deadline
    QVERIFY(!woke);
    sleeper.settle();
    QTRY_VERIFY(woke);
}

void TestAsyncTask::sleepOnTheBootClockNeverEndsEarly()
{
    BootTimeSleeper sleeper;
    double deadline = 0;
    double wokeAt = 0;
    auto task = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        // Read before the sleep begins, so it cannot lie after the sleep's own start plus 0.05
        // seconds. A sleep that rounded its duration down could therefore show up as wokeAt <
        // deadline.
        deadline = sleeper.now() + 0.05;
        co_await sleeper.sleep(0.05);
        wokeAt = sleeper.now();
    });
    QTRY_VERIFY(task->isFinished());
    QVERIFY(wokeAt >= deadline);

    // A cancelled sleep on the real clock ends without waiting for its deadline.
    bool cancelled = false;
    auto longSleep = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await sleeper.sleep(3600);
        } catch (const CancellationError &) {
            cancelled = true;
        }
    });
    drainEvents();
    longSleep->cancel();
    // One second is far short of the 3600-second sleep, so only the cancellation can set the flag
    // in time.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 1000);
}

void TestAsyncTask::cancellationEndsAWaitForABackgroundComputation()
{
    QSemaphore release;
    int result = 0;
    bool cancelled = false;
    auto finishing = AsyncTask::spawn(
        [&]() -> QCoro::Task<void> { result = co_await awaitFuture(QtConcurrent::run([] { return 42; })); });
    auto blocked = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await awaitFuture(QtConcurrent::run([&release] {
                // The semaphore starts at zero, so this computation cannot finish until the test
                // releases it, and the wait can end only through cancellation.
                release.acquire();
                return 1;
            }));
        } catch (const CancellationError &) {
            cancelled = true;
        }
    });
    QTRY_VERIFY(finishing->isFinished());
    QCOMPARE(result, 42);
    drainEvents();
    blocked->cancel();
    QTRY_VERIFY(cancelled);
    // Cancelling ended the wait, not the computation, which still refers to the local semaphore.
    // It is let go and the pool emptied before the function returns, and the last drainEvents
    // handles whatever the late result has queued.
    release.release();
    QThreadPool::globalInstance()->waitForDone();
    drainEvents();
}

void TestAsyncTask::cancellationWinsOverAResultNotYetDelivered()
{
    // The owner of a task cancels it just before it goes away. A wait whose
    // result is already on its way (a reply that has arrived, a timer that has
    // fired) must not resume the task into the object that is gone.
    auto reply = Suspension<int>::create();
    bool cancelled = false;
    bool continued = false;
    auto task = AsyncTask::spawn([&]() -> QCoro::Task<void> {
        try {
            co_await *reply;
            continued = true;
        } catch (const CancellationError &) {
            cancelled = true;
        }
    });
    drainEvents();
    reply->resolve(7); // delivered on the next event-loop turn
    // No turn of the loop may come between resolve and cancel: it would deliver the 7 and let the
    // body continue before the cancellation.
    task->cancel();
    QTRY_VERIFY(task->isFinished());
    QVERIFY(cancelled);
    QVERIFY(!continued);
}

// Three rows end a cancelled task in different kinds of wait. The fourth is the counter-case: a
// task that is not cancelled must be left alone, even with a result queued for it.
void TestAsyncTask::cancelledTasksEndWithoutTheEventLoop_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("asleep, cancelled") << "sleep" << true;
    QTest::newRow("result on its way, cancelled") << "reply" << true;
    QTest::newRow("waiting for a task, cancelled") << "task" << true;
    QTest::newRow("result on its way, not cancelled") << "reply" << false;
}

void TestAsyncTask::cancelledTasksEndWithoutTheEventLoop()
{
    // The owner cancels its task and lets go of it after the event loop has
    // ended, as the application does when it quits: no turn of the loop follows
    // to deliver the task's queued resume.
    QFETCH(QString, wait);
    QFETCH(bool, cancelled);
    auto sleeper = std::make_shared<ManualSleeper>();
    auto reply = Suspension<int>::create();
    auto other = AsyncTask::spawn([sleeper]() -> QCoro::Task<void> { co_await sleeper->sleep(60); });
    auto unwound = std::make_shared<bool>(false);
    // Captures by value, so the shared sleeper, reply, flag and awaited task stay alive with the
    // body after the test drops its handle.
    auto task = AsyncTask::spawn([=]() -> QCoro::Task<void> {
        // Set when the frame goes, however the body ends.
        const auto onExit = qScopeGuard([unwound] { *unwound = true; });
        if (wait == QLatin1String("sleep"))
            co_await sleeper->sleep(60);
        else if (wait == QLatin1String("reply"))
            co_await *reply;
        else
            co_await other->wait();
    });
    drainEvents();
    if (wait == QLatin1String("reply"))
        reply->resolve(7); // queued, never delivered below
    if (cancelled)
        task->cancel();
    const std::weak_ptr<AsyncTask> handle = task;
    // Dropping the handle must not unwind the frame by itself, whether or not the task was
    // cancelled.
    task.reset();
    QVERIFY(!*unwound);

    // What the application object's destruction runs.
    PendingResumes::finishCancelled();
    // Both checks follow the row: a cancelled task is unwound and freed by the call above, while
    // the one not cancelled keeps its frame and its object.
    QCOMPARE(*unwound, cancelled);
    QCOMPARE(handle.expired(), cancelled);
    // The task that was waited for runs on, untouched.
    QVERIFY(!other->isFinished());
    // The one timer left belongs to other. In the sleep row there were two, and cancelling the
    // task withdrew its own.
    QCOMPARE(sleeper->armedCount(), 1);

    // Ends the remaining task. In the row without cancellation, the loop turn that follows also
    // delivers the queued 7, so that frame goes as well.
    other->cancel();
    drainEvents();
    QVERIFY(*unwound);
    QVERIFY(handle.expired());
}

// Creates a QCoreApplication without a GUI, which gives the tests the event loop that queued
// resumes depend on.
QTEST_GUILESS_MAIN(TestAsyncTask)
#include "tst_asynctask.moc"
