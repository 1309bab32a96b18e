#pragma once

#include "Kivo/async/Cancellation.h"
#include "Kivo/async/PendingResumes.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>
#include <type_traits>
#include <variant>

// One wait of a coroutine on something that completes later: a timer, a reply,
// another task, a background computation. It is the only way the state layer
// suspends, so that
//  - the waiter resumes through the event loop, never inside the signal emitter
//    that completed the wait;
//  - the waiter resumes with the token of its own task (see TaskContext);
//  - cancelling the waiter's task ends the wait with CancellationError.
template<typename T = void>
class Suspension : public std::enable_shared_from_this<Suspension<T>>
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    using Ptr = std::shared_ptr<Suspension>;
    static Ptr create() { return Ptr(new Suspension()); }

    // Run instead of the default (fail at once with CancellationError) when the
    // waiting task is cancelled; it must end the wait itself, for example by
    // aborting a reply whose handler then calls fail().
    void setCancelReaction(std::function<void()> reaction) { m_cancelReaction = std::move(reaction); }

    template<typename U = T>
    requires(!std::is_void_v<U>) void resolve(U value)
    {
        if (m_done)
            return;
        m_result.template emplace<1>(std::move(value));
        finish();
    }
    void resolve() requires std::is_void_v<T>
    {
        if (m_done)
            return;
        m_result.template emplace<1>();
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        m_result.template emplace<2>(std::move(error));
        finish();
    }
    bool isDone() const { return m_done; }

    class Awaiter
    {
    public:
        explicit Awaiter(Ptr state)
            : m_state(std::move(state))
        { }
        bool await_ready()
        {
            if (!m_state->m_done && TaskContext::isCancelled())
                m_state->cancelNow();
            return m_state->m_done;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->suspend(waiter); }
        T await_resume() { return m_state->takeResult(); }

    private:
        Ptr m_state;
    };
    Awaiter operator co_await() { return Awaiter(this->shared_from_this()); }

private:
    Suspension() = default;

    void suspend(std::coroutine_handle<> waiter)
    {
        m_waiter = waiter;
        m_token = TaskContext::current();
        if (m_token) {
            std::weak_ptr<Suspension> weak = this->shared_from_this();
            m_cancelID = m_token->onCancel([weak] {
                if (auto self = weak.lock())
                    self->cancelNow();
            });
        }
    }

    void cancelNow()
    {
        if (m_done)
            return;
        if (m_cancelReaction) {
            auto reaction = std::move(m_cancelReaction);
            reaction();
        }
        fail(std::make_exception_ptr(CancellationError()));
    }

    void finish()
    {
        m_done = true;
        m_cancelReaction = nullptr;
        if (m_token && m_cancelID)
            m_token->removeReaction(std::exchange(m_cancelID, 0));
        if (!m_waiter)
            return;
        auto self = this->shared_from_this();
        // Should the event loop never run this resume, a cancelled task still ends.
        std::weak_ptr<Suspension> weak = self;
        const quint64 pending = PendingResumes::add([weak] {
            const auto suspension = weak.lock();
            if (!suspension)
                return true;
            if (!suspension->m_token || !suspension->m_token->isCancelled())
                return false;
            suspension->deliver();
            return true;
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, pending] {
                PendingResumes::remove(pending);
                self->deliver();
            },
            Qt::QueuedConnection);
    }

    void deliver()
    {
        auto waiter = std::exchange(m_waiter, {});
        if (!waiter)
            return;
        TaskContext::Scope scope(m_token);
        // Cancelled after the result arrived but before delivery: the task's
        // owner may be gone already, so the wait still ends as cancelled.
        if (m_token && m_token->isCancelled() && m_result.index() != 2)
            m_result.template emplace<2>(std::make_exception_ptr(CancellationError()));
        waiter.resume();
    }

    T takeResult()
    {
        if (m_result.index() == 2)
            std::rethrow_exception(std::get<2>(m_result));
        if constexpr (!std::is_void_v<T>)
            return std::move(std::get<1>(m_result));
    }

    std::variant<std::monostate, Stored, std::exception_ptr> m_result;
    bool m_done = false;
    std::coroutine_handle<> m_waiter;
    CancellationTokenPtr m_token;
    quint64 m_cancelID = 0;
    std::function<void()> m_cancelReaction;
};

// Waits for a background computation (QtConcurrent) without blocking the event
// loop. Cancelling the waiting task ends the wait at once; the computation runs
// to its end and its result is dropped.
template<typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future)
{
    auto suspension = Suspension<T>::create();
    auto *watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [suspension, watcher] {
        try {
            if constexpr (std::is_void_v<T>) {
                watcher->waitForFinished();
                suspension->resolve();
            } else {
                suspension->resolve(watcher->result());
            }
        } catch (...) {
            suspension->fail(std::current_exception());
        }
        watcher->deleteLater();
    });
    watcher->setFuture(future);
    co_return co_await *suspension;
}
