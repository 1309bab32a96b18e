/*
 * Serves many clients from one sleeper timer. join() ticks a client at once and records when it
 * wants its next tick, schedule() arms the timer for the earliest such time, and fire() ticks the
 * clients that are due and schedules again. Clients are held by raw pointer, so a live one must
 * leave before it is destroyed.
 */
#include "Kivo/qml/vault/ScrambleDriver.h"

#include "Kivo/async/Sleeper.h"
#include "Kivo/qml/DesktopServices.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

ScrambleDriver::Client::~Client() = default;

ScrambleDriver::ScrambleDriver(std::shared_ptr<Sleeper> sleeper, Random random)
    : m_sleeper(std::move(sleeper))
    , m_random(std::move(random))
{ }

ScrambleDriver::~ScrambleDriver()
{
    if (m_timer != 0)
        m_sleeper->disarm(m_timer);
}

std::shared_ptr<ScrambleDriver> ScrambleDriver::shared()
{
    // Weak references let the driver go with its last user. If the sleeper has changed, a new
    // driver is made, and holders of the old one keep it.
    static std::weak_ptr<ScrambleDriver> current;
    static std::weak_ptr<Sleeper> currentSleeper;
    DesktopServices *services = DesktopServices::current();
    std::shared_ptr<Sleeper> sleeper = services ? services->sleeper() : nullptr;
    if (!sleeper) {
        // Kept for good, because a new sleeper at each call would fail the comparison below and
        // split clients over several drivers.
        static const auto fallback = std::make_shared<BootTimeSleeper>();
        sleeper = fallback;
    }
    auto driver = current.lock();
    if (driver && currentSleeper.lock() == sleeper)
        return driver;
    driver = std::make_shared<ScrambleDriver>(
        sleeper, [](int bound) { return int(QRandomGenerator::global()->bounded(std::max(bound, 1))); });
    current = driver;
    currentSleeper = sleeper;
    return driver;
}

void ScrambleDriver::join(Client *client)
{
    // Drops an earlier entry first, so a client is never listed twice.
    leave(client);
    const double next = client->tick(m_sleeper->now());
    if (next < 0)
        return;
    m_clients.push_back({ client, next });
    schedule();
}

void ScrambleDriver::leave(Client *client)
{
    const auto found = std::find_if(
        m_clients.begin(), m_clients.end(), [client](const Live &live) { return live.client == client; });
    if (found == m_clients.end())
        return;
    m_clients.erase(found);
    if (!m_firing)
        schedule();
}

void ScrambleDriver::fire()
{
    m_timer = 0;
    m_firing = true;
    const double now = m_sleeper->now();
    // A client may leave (or another join) while it is ticked: work on a copy
    // and tick only those still live.
    const std::vector<Live> due = m_clients;
    for (const Live &live : due) {
        if (live.nextTick > now)
            continue;
        const auto found = std::find_if(m_clients.begin(), m_clients.end(),
            [&live](const Live &other) { return other.client == live.client; });
        if (found == m_clients.end())
            continue;
        const double next = live.client->tick(now);
        // Looked up again because tick() may have changed the vector and left the earlier iterator
        // invalid.
        const auto still = std::find_if(m_clients.begin(), m_clients.end(),
            [&live](const Live &other) { return other.client == live.client; });
        if (still == m_clients.end())
            continue;
        if (next < 0)
            m_clients.erase(still);
        else
            still->nextTick = next;
    }
    m_firing = false;
    schedule();
}

void ScrambleDriver::schedule()
{
    double earliest = std::numeric_limits<double>::infinity();
    for (const Live &live : m_clients)
        earliest = std::min(earliest, live.nextTick);
    if (m_clients.empty()) {
        if (m_timer != 0) {
            m_sleeper->disarm(m_timer);
            m_timer = 0;
        }
        return;
    }
    // A timer armed too early is kept: if the client due at 1.000 leaves and the next is due at
    // 1.042, fire() finds nobody due at 1.000 and arms again.
    if (m_timer != 0 && m_armedFor <= earliest)
        return;
    if (m_timer != 0)
        m_sleeper->disarm(m_timer);
    m_armedFor = earliest;
    m_timer = m_sleeper->arm(earliest, [this] { fire(); });
}
