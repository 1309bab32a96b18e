#pragma once

#include "Kivo/async/Suspension.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <variant>

// Runs slow, self-contained work (a key derivation) on the thread pool and
// awaits its value on the calling (main) thread. A failure of the work is
// rethrown to the awaiting coroutine as it was thrown; cancelling the awaiting
// task ends the wait at once and drops the result.
template<typename Work, typename Result = std::invoke_result_t<Work>>
QCoro::Task<Result> runInBackground(Work work)
{
    static_assert(!std::is_void_v<Result>, "background work returns its value");
    using Outcome = std::variant<Result, std::exception_ptr>;
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() -> Outcome {
        try {
            return Outcome(std::in_place_index<0>, work());
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    });
    Outcome outcome = co_await awaitFuture(std::move(future));
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::move(std::get<0>(outcome));
}
