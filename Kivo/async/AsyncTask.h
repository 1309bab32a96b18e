#pragma once

#include "Kivo/async/Cancellation.h"
#include "Kivo/async/Suspension.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

// A background task of the state layer (bootstrap, account refresh, polling,
// start-up retry): a coroutine with no result that never fails to its caller.
//
// QCoro's tasks start running inside the call that creates them. A spawned task
// here starts on the next turn of the event loop instead, so the handle is stored
// in its field before any of the body runs (a body that checks "is my handle
// still the current one" sees itself).
//
// Any number of coroutines may wait for the task's end; they resume through the
// event loop. cancel() marks the task cancelled: its pending wait (a sleep, a
// request, another task) ends with CancellationError and so does every later
// wait. The body swallows every failure: a top-level task reports through state,
// never by throwing.
class AsyncTask : public std::enable_shared_from_this<AsyncTask>
{
public:
    using Body = std::function<QCoro::Task<void>()>;

    // Creates the task; the body runs from the next event-loop turn. A task
    // cancelled before it starts never runs its body.
    static std::shared_ptr<AsyncTask> spawn(Body body);

    void cancel();
    bool isCancelled() const { return m_token->isCancelled(); }
    bool isFinished() const { return m_finished; }

    // Waits until the task has ended (whether it completed, failed or was
    // cancelled). Ends with CancellationError when the *waiting* task is
    // cancelled meanwhile; the awaited task keeps running.
    QCoro::Task<void> wait();

private:
    explicit AsyncTask(Body body);
    void start();
    static QCoro::Task<void> run(std::shared_ptr<AsyncTask> self);
    void finish();

    Body m_body;
    CancellationTokenPtr m_token;
    bool m_finished = false;
    std::vector<Suspension<void>::Ptr> m_waiters;
};

using AsyncTaskPtr = std::shared_ptr<AsyncTask>;
