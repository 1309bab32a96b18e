#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until `task` ends and returns its result or rethrows its
// failure (QCoro::waitFor hangs on a task that fails). Gives up after
// `limitMilliseconds` of real time.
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
            throw std::runtime_error("task did not finish in time");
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
