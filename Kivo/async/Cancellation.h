#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <map>
#include <memory>

// The failure a wait or a request ends with when its task was cancelled. It is
// never shown to the user: every place that turns failures into messages leaves
// it out first.
class CancellationError : public std::exception
{
public:
    const char *what() const noexcept override { return "The task was cancelled."; }
};

// The cancellation state of one task, shared by everything the task waits on.
// Cancelling runs the registered reactions at once (they stop a timer or abort a
// reply); the waiting coroutine itself resumes later, through the event loop.
class CancellationToken
{
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

    // Registers a reaction to cancellation; returns an id for removal. A reaction
    // registered on a token that is already cancelled is not run.
    quint64 onCancel(std::function<void()> reaction);
    void removeReaction(quint64 id);

private:
    bool m_cancelled = false;
    quint64 m_nextID = 1;
    std::map<quint64, std::function<void()>> m_reactions;
};

using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

// Which task is running right now. Coroutines cannot see "their" task the way
// Swift's structured tasks can, so the project's own suspension points record
// the token when a coroutine suspends and restore it when it resumes. Code that
// only ever suspends through those points (sleep, requests, task waits, futures)
// always sees the token of the task it belongs to; outside any task there is
// none and nothing is ever cancelled.
namespace TaskContext {

CancellationTokenPtr current();
bool isCancelled();
// Throws CancellationError when the running task has been cancelled.
void checkCancellation();

// Makes `token` the running task's token for the lifetime of the scope.
class Scope
{
public:
    explicit Scope(CancellationTokenPtr token);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    CancellationTokenPtr m_previous;
};

} // namespace TaskContext

// True for the cancellation failure.
bool isCancellation(const std::exception_ptr &error);
