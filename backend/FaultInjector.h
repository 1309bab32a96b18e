#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

// Test-mode misbehaviour: canned replies for the next requests of a path, a
// delay before every reply, requests that are accepted but never answered,
// replies held back after their request was handled, and writes stopped
// between their caller's check and their transaction.
class FaultInjector
{
public:
    struct Fault
    {
        std::string method; // empty: any
        std::string pathPrefix;
        int remaining = 1;
        int status = 503;
        std::string body;
        std::string contentType = "application/json";
        bool hang = false;
        // Handled as usual, then the reply waits until released.
        bool holdReply = false;
    };

    void addFault(Fault fault);
    // The fault for this request, counting it down.
    std::optional<Fault> take(const std::string &method, const std::string &path);
    void clearFaults();

    void setDelay(std::chrono::milliseconds delay, std::string pathPrefix);
    // Sleeps for the delay of this path; false when the server is stopping.
    bool delay(const std::string &path);

    // The next `count` writes hold in beforeWrite().
    void holdBeforeWrites(int count);
    // Called by a write once its caller is checked and before its transaction.
    void beforeWrite();

    // Blocks the request's thread until released or shut down.
    void hold();
    void releaseHeld();
    int heldCount() const;
    void shutdown();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Fault> m_faults;
    std::chrono::milliseconds m_delay { 0 };
    std::string m_delayPathPrefix;
    int m_writesToHold = 0;
    int m_held = 0;
    uint64_t m_releaseGeneration = 0;
    bool m_shuttingDown = false;
};
