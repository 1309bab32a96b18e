#include "Kivo/async/AsyncTask.h"

#include <QMetaObject>

AsyncTask::AsyncTask(Body body)
    : m_body(std::move(body))
    , m_token(std::make_shared<CancellationToken>())
{ }

std::shared_ptr<AsyncTask> AsyncTask::spawn(Body body)
{
    std::shared_ptr<AsyncTask> task(new AsyncTask(std::move(body)));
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
