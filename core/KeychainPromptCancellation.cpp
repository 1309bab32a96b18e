/*
 * Ends a wait by running the registered reactions once, with one mutex guarding the flag, ids and
 * reactions. A reaction must not call back into this object, because the non-recursive mutex is
 * held while it runs.
 */
#include "core/KeychainPromptCancellation.h"

void KeychainPromptCancellation::cancel()
{
    // Reactions run under the lock, so removeReaction() waits for a running one.
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    for (auto &[id, reaction] : m_reactions)
        reaction();
    m_reactions.clear();
}

bool KeychainPromptCancellation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

quint64 KeychainPromptCancellation::onCancel(std::function<void()> reaction)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled) {
        reaction();
        // Ids start at 1, so removing 0 later erases nothing.
        return 0;
    }
    const quint64 id = m_nextID++;
    m_reactions.emplace(id, std::move(reaction));
    return id;
}

void KeychainPromptCancellation::removeReaction(quint64 id)
{
    std::lock_guard lock(m_mutex);
    m_reactions.erase(id);
}
