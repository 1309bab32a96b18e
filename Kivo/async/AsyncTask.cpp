#include "Kivo/async/AsyncTask.h"

#include "Kivo/async/PendingResumes.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <map>

namespace {

// Every task that has not ended, so that the application's end can end them.
std::map<const AsyncTask *, std::weak_ptr<AsyncTask>> &unfinished()
{
    static std::map<const AsyncTask *, std::weak_ptr<AsyncTask>> tasks;
    return tasks;
}
bool hookedToExit = false;

// Once the application object goes, no turn of the event loop follows to resume
// a task: a task nobody cancelled (one a QML action started, waiting for one the
// state's teardown cancelled) would keep its frames for good. Each task still
// running is cancelled, so its waits end with CancellationError, and the queued
// resumes of cancelled tasks are delivered until every one has run to its end.
void cancelAtExit()
{
    // Tasks that the ending ones start are cancelled in a later round.
    for (;;) {
        std::vector<std::shared_ptr<AsyncTask>> running;
        for (auto entry = unfinished().begin(); entry != unfinished().end();) {
            if (auto task = entry->second.lock()) {
                if (!task->isCancelled())
                    running.push_back(std::move(task));
                ++entry;
            } else {
                entry = unfinished().erase(entry); // dropped before it started
            }
        }
        if (running.empty())
            break;
        for (const auto &task : running)
            task->cancel();
        PendingResumes::finishCancelled();
    }
    PendingResumes::finishCancelled();
    hookedToExit = false;
}

} // namespace

AsyncTask::AsyncTask(Body body)
    : m_body(std::move(body))
    , m_token(std::make_shared<CancellationToken>())
{ }

std::shared_ptr<AsyncTask> AsyncTask::spawn(Body body)
{
    std::shared_ptr<AsyncTask> task(new AsyncTask(std::move(body)));
    unfinished()[task.get()] = task;
    if (!hookedToExit && QCoreApplication::instance()) {
        qAddPostRoutine(cancelAtExit);
        hookedToExit = true;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [task] { task->start(); }, Qt::QueuedConnection);
    return task;
}

void AsyncTask::cancel()
{
    m_token->cancel();
}

void AsyncTask::start()
{
    if (m_token->isCancelled()) {
        finish();
        return;
    }
    TaskContext::Scope scope(m_token);
    // The coroutine keeps itself alive through its argument; dropping the
    // returned QCoro task detaches it.
    run(shared_from_this());
}

QCoro::Task<void> AsyncTask::run(std::shared_ptr<AsyncTask> self)
{
    try {
        co_await self->m_body();
    } catch (...) {
        // Top-level tasks report through state; nothing may escape here.
    }
    self->m_body = nullptr; // release what the body captured as soon as it ends
    self->finish();
}

void AsyncTask::finish()
{
    m_finished = true;
    unfinished().erase(this);
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto &waiter : waiters)
        waiter->resolve();
}

QCoro::Task<void> AsyncTask::wait()
{
    if (m_finished)
        co_return;
    auto waiter = Suspension<void>::create();
    m_waiters.push_back(waiter);
    // Keep this task alive while someone waits for it.
    auto keepAlive = shared_from_this();
    co_await *waiter;
}
