#pragma once

#include <thread>

// Sets up, on threads of their own while the windows are made, the libraries
// the first frame needs that set themselves up at their first use:
// fontconfig's configuration (parsing its files and font caches) and
// libcrypto's algorithms (the first fetch of a cipher builds OpenSSL's whole
// algorithm store). Each took a few milliseconds of the main thread at the
// first text and at the vault's first decryption. Both libraries set
// themselves up once and safely from any thread, so the main thread either
// finds the work done or waits for the rest of it.
class LaunchWarmUp
{
public:
    LaunchWarmUp();
    // Waits for the threads: they have long finished by the time Kivo quits.
    ~LaunchWarmUp();

    LaunchWarmUp(const LaunchWarmUp &) = delete;
    LaunchWarmUp &operator=(const LaunchWarmUp &) = delete;

private:
    std::thread m_fontConfig;
    std::thread m_crypto;
};
