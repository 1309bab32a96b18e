#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class Sleeper;

// The one clock behind every scrambling code on screen. It runs only while a
// scramble is live: each tick does every live scramble's work, then sleeps 42 ms
// measured from the end of that work, or until the earliest final hold ends.
// A scramble that joins gets its first tick at once and keeps its own start.
class ScrambleDriver
{
public:
    // A live scramble. tick() does one step at `now` and returns when it wants
    // the next one: a time on the sleeper's clock, or a negative value once it
    // has finished and leaves the driver.
    class Client
    {
    public:
        virtual ~Client();
        virtual double tick(double now) = 0;
    };

    // Draws an index in [0, bound).
    using Random = std::function<int(int bound)>;

    static constexpr double tickInterval = 0.042;

    ScrambleDriver(std::shared_ptr<Sleeper> sleeper, Random random);
    ~ScrambleDriver();

    // The application's driver, on the desktop services' sleeper and the system's
    // random generator.
    static std::shared_ptr<ScrambleDriver> shared();

    Sleeper &sleeper() const { return *m_sleeper; }
    int random(int bound) const { return m_random(bound); }

    // Starts ticking `client` now; a client already live is ticked again now.
    void join(Client *client);
    // Stops ticking `client`; it is not ticked again.
    void leave(Client *client);

    int liveCount() const { return int(m_clients.size()); }
    bool isRunning() const { return m_timer != 0; }

private:
    struct Live
    {
        Client *client;
        double nextTick;
    };

    void fire();
    void schedule();

    std::shared_ptr<Sleeper> m_sleeper;
    Random m_random;
    std::vector<Live> m_clients;
    quint64 m_timer = 0;
    double m_armedFor = 0;
    bool m_firing = false;
};
