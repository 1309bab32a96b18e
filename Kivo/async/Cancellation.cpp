/*
 * Keeps a task's cancel flag with its reactions and tracks, per thread, the token of the task now
 * running. cancel() takes effect once: it sets the flag, empties the map and calls the reactions
 * synchronously in order of registration.
 */
#include "Kivo/async/Cancellation.h"

#include <vector>

void CancellationToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before the reactions run, so a nested cancel() returns at once and a nested onCancel()
    // registers nothing.
    m_cancelled = true;
    // A reaction may register or remove others; run a snapshot.
    std::vector<std::function<void()>> reactions;
    for (auto &[id, reaction] : m_reactions)
        reactions.push_back(std::move(reaction));
    m_reactions.clear();
    for (auto &reaction : reactions)
        reaction();
}

quint64 CancellationToken::onCancel(std::function<void()> reaction)
{
    // Ids start at 1, so 0 matches no entry and removing it does nothing.
    if (m_cancelled)
        return 0;
    const quint64 id = m_nextID++;
    m_reactions.emplace(id, std::move(reaction));
    return id;
}

void CancellationToken::removeReaction(quint64 id)
{
    m_reactions.erase(id);
}

namespace TaskContext {

namespace {
thread_local CancellationTokenPtr runningToken;
}

CancellationTokenPtr current()
{
    return runningToken;
}

bool isCancelled()
{
    return runningToken && runningToken->isCancelled();
}

void checkCancellation()
{
    if (isCancelled())
        throw CancellationError();
}

Scope::Scope(CancellationTokenPtr token)
    : m_previous(std::exchange(runningToken, std::move(token)))
{ }

Scope::~Scope()
{
    runningToken = std::move(m_previous);
}

} // namespace TaskContext

bool isCancellation(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}
