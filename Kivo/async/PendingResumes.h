#pragma once

#include <QtGlobal>

#include <functional>

// The resumes of suspended coroutines that sit in the event queue and have not
// run yet. A suspended coroutine frees its frame only by running to its end, so
// a resume the event loop never delivers leaves the whole chain behind: the
// frames, their task, its token, and whatever the frames hold (the sleeper).
// That is the case when a task's owner cancels it on its way out (AppState's
// teardown) after the event loop has ended, as the composition root does when it
// quits. At the application object's destruction the waits of cancelled tasks
// still queued are therefore ended at once: their owners are gone by then, every
// further wait of theirs fails at once with CancellationError, and the tasks run
// to their ends without the event loop.
//
// Main thread only, like the suspensions that use it.
namespace PendingResumes {

// Records a queued resume. `resumeIfCancelled` delivers it now when its task has
// been cancelled and returns whether the entry is done with (delivered, or its
// suspension gone). Returns an id for remove().
quint64 add(std::function<bool()> resumeIfCancelled);
// The queued resume ran (or is about to).
void remove(quint64 id);
// Delivers every recorded resume of a cancelled task, and those that these
// deliveries queue in turn, until none is left. Runs on its own when the
// application object is destroyed.
void finishCancelled();

} // namespace PendingResumes
