/*
 * Keeps scripted faults, a delay and a count of writes to stop, all behind one mutex shared by the
 * threads that set them and the threads they act on. Waiting threads sleep on one condition
 * variable, and shutdown ends every wait.
 */
#include "backend/FaultInjector.h"

void FaultInjector::addFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

std::optional<FaultInjector::Fault> FaultInjector::take(const std::string &method, const std::string &path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((!it->method.empty() && it->method != method) || !path.starts_with(it->pathPrefix))
            continue;
        // Copied first, since erase destroys the entry. The oldest matching fault wins.
        Fault fault = *it;
        if (--it->remaining <= 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

void FaultInjector::clearFaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_delay = std::chrono::milliseconds(0);
        m_writesToHold = 0;
    }
    // releaseHeld locks the same mutex, which is not recursive, so the block above must have
    // ended.
    releaseHeld();
}

void FaultInjector::setDelay(std::chrono::milliseconds delay, std::string pathPrefix)
{
    std::lock_guard lock(m_mutex);
    m_delay = delay;
    m_delayPathPrefix = std::move(pathPrefix);
}

bool FaultInjector::delay(const std::string &path)
{
    std::unique_lock lock(m_mutex);
    if (m_delay.count() <= 0 || !path.starts_with(m_delayPathPrefix))
        return !m_shuttingDown;
    const auto until = std::chrono::steady_clock::now() + m_delay;
    // The condition looks at shutdown alone, so a release that wakes this thread doesn't shorten
    // its delay.
    m_changed.wait_until(lock, until, [&] { return m_shuttingDown; });
    return !m_shuttingDown;
}

void FaultInjector::holdBeforeWrites(int count)
{
    std::lock_guard lock(m_mutex);
    m_writesToHold = count;
}

void FaultInjector::beforeWrite()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_writesToHold <= 0)
            return;
        --m_writesToHold;
    }
    // The count was taken under the lock, but hold locks again itself.
    hold();
}

void FaultInjector::hold()
{
    std::unique_lock lock(m_mutex);
    // One release frees the threads held now, and a thread arriving later waits for the next one.
    const uint64_t generation = m_releaseGeneration;
    ++m_held;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_shuttingDown || m_releaseGeneration != generation; });
    --m_held;
}

void FaultInjector::releaseHeld()
{
    std::lock_guard lock(m_mutex);
    ++m_releaseGeneration;
    m_changed.notify_all();
}

int FaultInjector::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void FaultInjector::shutdown()
{
    std::lock_guard lock(m_mutex);
    m_shuttingDown = true;
    m_changed.notify_all();
}
