#pragma once

#include <thread>

// Loads fontconfig's configuration on a thread of its own while the windows
// are made. Parsing the configuration files and font caches takes a few
// milliseconds, and the main thread would otherwise pay for them when it lays
// out the first text of the first frame. fontconfig initialises itself once
// and safely from any thread, so the main thread either finds it done or does
// it itself as before.
class FontConfigWarmUp
{
public:
    FontConfigWarmUp();
    // Waits for the thread: it has long finished by the time Kivo quits.
    ~FontConfigWarmUp();

    FontConfigWarmUp(const FontConfigWarmUp &) = delete;
    FontConfigWarmUp &operator=(const FontConfigWarmUp &) = delete;

private:
    std::thread m_thread;
};
