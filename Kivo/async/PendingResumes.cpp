#include "Kivo/async/PendingResumes.h"

#include <QCoreApplication>

#include <map>

namespace PendingResumes {

namespace {
std::map<quint64, std::function<bool()>> &queued()
{
    static std::map<quint64, std::function<bool()>> resumes;
    return resumes;
}
quint64 nextID = 1;
bool hookedToExit = false;

void finishAtExit()
{
    // Resumes queued by these deliveries come later in the same walk.
    finishCancelled();
    hookedToExit = false;
}
} // namespace

quint64 add(std::function<bool()> resumeIfCancelled)
{
    if (!hookedToExit && QCoreApplication::instance()) {
        qAddPostRoutine(finishAtExit);
        hookedToExit = true;
    }
    const quint64 id = nextID++;
    queued().emplace(id, std::move(resumeIfCancelled));
    return id;
}

void remove(quint64 id)
{
    queued().erase(id);
}

void finishCancelled()
{
    // In order of queueing; a delivered resume may end a task whose waiters queue
    // resumes of their own, and those come later in the same walk.
    auto &resumes = queued();
    for (auto next = resumes.begin(); next != resumes.end();) {
        const quint64 id = next->first;
        // Moved out: the delivery may add to or remove from the map.
        auto resumeIfCancelled = std::move(next->second);
        const bool done = resumeIfCancelled();
        const auto entry = resumes.find(id);
        if (entry != resumes.end()) {
            if (done)
                resumes.erase(entry);
            else
                entry->second = std::move(resumeIfCancelled);
        }
        next = resumes.upper_bound(id);
    }
}

} // namespace PendingResumes
