// kivo-backend: the local server for Kivo's accounts, documents and functions.
#include "backend/BackendServer.h"
#include "backend/ServerOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

int main(int argc, char **argv)
{
    const auto parsed = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.exitStatus == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exitStatus;
    }
    const ServerOptions &options = *parsed.options;

    // Files this server makes (database, token key) are for its owner alone.
    ::umask(077);
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT are taken by one waiting thread, never by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<BackendServer> server;
    int port = 0;
    try {
        server = std::make_unique<BackendServer>(options);
        port = server->bind();
    } catch (const std::exception &error) {
        std::cerr << "kivo-backend: " << error.what() << std::endl;
        return 1;
    }

    std::atomic<bool> stopping = false;
    std::mutex finishedMutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        server->stop();
        // Idle keep-alive connections would hold the listener for their whole
        // time-out. Every acknowledged write is already on disk, so after a
        // short grace the process may simply end.
        std::unique_lock lock(finishedMutex);
        if (!finishedChanged.wait_for(lock, std::chrono::seconds(1), [&] { return finished; }))
            std::_Exit(0);
    });

    const std::string root = "http://" + options.host + ":" + std::to_string(port);
    std::cout << "listening on " << root << "\n"
              << "KIVO_IDENTITY_URL=" << root << "/identity\n"
              << "KIVO_SECURE_TOKEN_URL=" << root << "/securetoken\n"
              << "KIVO_FIRESTORE_URL=" << root << "/firestore\n"
              << "KIVO_FUNCTIONS_URL=" << root << "/functions/" << options.projectId << "\n"
              << "KIVO_PROJECT_ID=" << options.projectId << std::endl;
    std::cerr << "kivo-backend: data in " << options.dataDirectory.string() << "\n";
    if (options.testMode)
        std::cerr
            << "kivo-backend: test mode: the /test/ controls are on; never use this for real accounts\n";
    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1")
        std::cerr
            << "kivo-backend: listening beyond this machine without TLS; put it behind an HTTPS proxy\n";
    std::cerr << std::flush;

    server->run();
    {
        std::lock_guard lock(finishedMutex);
        finished = true;
    }
    finishedChanged.notify_all();
    if (!stopping)
        ::kill(::getpid(), SIGTERM); // wake the waiter when the listener ended by itself
    signalWaiter.join();
    server.reset(); // closes the database cleanly
    return 0;
}
