#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// Runs the event loop until `task` ends and returns its result or rethrows its
// failure (QCoro::waitFor hangs on a task that fails). After `limitMilliseconds`
// of real time the test program stops: a task left running would go on later
// into this frame and the objects its caller has destroyed by then.
namespace detail {
template<typename T>
QCoro::Task<void> captureTask(
    QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done)
{
    try {
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<void> captureVoidTask(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline void spinUntil(const bool &done, int limitMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done) {
        if (timer.elapsed() > limitMilliseconds)
            qFatal("task did not finish in %d ms", limitMilliseconds);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}
} // namespace detail

template<typename T>
T awaitTask(QCoro::Task<T> task, int limitMilliseconds = 20000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureTask(std::move(task), &result, &error, &done);
    detail::spinUntil(done, limitMilliseconds);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<void> task, int limitMilliseconds = 20000)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = detail::captureVoidTask(std::move(task), &error, &done);
    detail::spinUntil(done, limitMilliseconds);
    if (error)
        std::rethrow_exception(error);
}
