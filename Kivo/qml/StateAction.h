#pragma once

#include "Kivo/async/AsyncTask.h"
#include "Kivo/state/AppState.h"

#include <QPointer>

// Runs what a screen asked of the state as a task of its own: from the next
// turn of the event loop, to its end even when the screen goes away, and not at
// all once the state has gone. `action` takes the state and returns what to
// wait for; it must not touch the state again after a wait of its own.
template<typename Action>
AsyncTaskPtr spawnStateAction(AppState *state, Action action)
{
    return AsyncTask::spawn([state = QPointer(state), action = std::move(action)]() -> QCoro::Task<void> {
        if (state)
            co_await action(*state);
    });
}
