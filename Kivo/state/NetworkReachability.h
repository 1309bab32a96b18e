#pragma once

#include <memory>

// Whether this computer has a network at all, as the desktop sees it. A
// connection that fails without a cause of its own reads as "this computer is
// offline" only when the desktop says so; otherwise as "the server cannot be
// reached".
class NetworkReachability
{
public:
    enum class State
    {
        unknown,
        disconnected,
        connected,
    };

    virtual ~NetworkReachability() = default;
    // Called on the main thread.
    virtual State state() const = 0;

    // The desktop's network monitor (QNetworkInformation), loaded on first use;
    // unknown when no monitor can be loaded.
    static std::shared_ptr<NetworkReachability> system();
};
