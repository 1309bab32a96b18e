#pragma once

#include "Kivo/state/AppStateEnvironment.h"
#include "Kivo/state/PlatformAdapter.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// A platform adapter whose answers the test scripts.
class TestPlatformAdapter : public PlatformAdapter
{
public:
    bool available = true;
    bool passcodeMissing = false;
    // Outcomes of the next authenticate() calls, in order; success when empty.
    std::deque<std::optional<int>> outcomes; // LocalAuthenticationError::Code as int, none = success
    QStringList reasons;
    // Runs while the next prompt is open (the user acting elsewhere meanwhile).
    std::function<void()> whilePrompting;

    bool canAuthenticate() override { return available; }
    bool isDevicePasscodeMissing() override { return passcodeMissing; }
    QCoro::Task<void> authenticate(QString reason) override;
};

// One simulated device: its own keychain services, settings file and cache
// folder, a manual clock and a scripted platform. Two of them side by side are
// two devices of the same user.
class TestDevice
{
public:
    explicit TestDevice(const QString &name = QStringLiteral("device"));
    ~TestDevice();

    AppStateEnvironment environment() const;
    // Points the backend addresses at a server root such as http://127.0.0.1:PORT.
    void useBackend(const BackendEndpoints &endpoints) { m_endpoints = endpoints; }

    std::shared_ptr<ManualSleeper> sleeper;
    std::shared_ptr<TestPlatformAdapter> platform;
    std::shared_ptr<QSettings> settings;
    QString keychainService;
    QString cacheDirectory;
    // The wall clock: real time plus `*wallClockOffset`; the next reads may be scripted.
    std::shared_ptr<double> wallClockOffset = std::make_shared<double>(0);
    std::shared_ptr<std::deque<double>> scriptedWallClock = std::make_shared<std::deque<double>>();
    NetworkSession::Configuration network;
    // The secret stores behind the keychain; none: the session's keyring.
    std::optional<KeychainBackends> keychainBackends;
    // Off: layer tests drive the state themselves. A test of the application's
    // launch turns it on.
    bool startsBootstrap = false;

private:
    QTemporaryDir m_directory;
    std::optional<BackendEndpoints> m_endpoints;
};
