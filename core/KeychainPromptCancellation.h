#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <mutex>

// Ends a wait for the user inside a secret store (an unlock prompt) early, for
// example when the application quits while the prompt is open. Safe to use
// from any thread.
class KeychainPromptCancellation
{
public:
    void cancel();
    bool isCancelled() const;

    // Runs `reaction` on cancel(), or at once when already cancelled. The id
    // removes it again; a reaction never runs after its removal returned.
    quint64 onCancel(std::function<void()> reaction);
    void removeReaction(quint64 id);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    quint64 m_nextID = 1;
    std::map<quint64, std::function<void()>> m_reactions;
};
