/*
 * Gives an AppState a scripted platform and an environment of its own per device. Tests set the
 * public fields of TestDevice, and environment() gathers them into one value; plain fields are
 * copied at that moment, while the shared ones stay connected to the device.
 */
#include "tests/Kivo/support/TestEnvironment.h"

#include "Kivo/state/LocalAuthenticationError.h"

#include "core/KeychainStore.h"
#include "core/LocalSessionStore.h"

#include <QUuid>

#include <utility>

QCoro::Task<void> TestPlatformAdapter::authenticate(QString reason)
{
    reasons << reason;
    // The hook is cleared before it runs, so it fires for one prompt only and may itself install
    // the hook for the next.
    if (const auto meanwhile = std::exchange(whilePrompting, nullptr))
        meanwhile();
    if (outcomes.empty())
        co_return;
    // An entry without a value is a success, which lets a success precede a failure: with {
    // nullopt, code } the first prompt passes and the second throws.
    const auto outcome = outcomes.front();
    outcomes.pop_front();
    if (outcome)
        throw LocalAuthenticationError(LocalAuthenticationError::Code(*outcome));
}

TestDevice::TestDevice(const QString &name)
    : sleeper(std::make_shared<ManualSleeper>())
    , platform(std::make_shared<TestPlatformAdapter>())
{
    // The random part keeps two devices of the same name from sharing keychain items.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    keychainService = QStringLiteral("app.kivo.test.%1.%2").arg(name, unique);
    cacheDirectory = m_directory.path() + QStringLiteral("/data/Kivo");
    settings = std::make_shared<QSettings>(
        m_directory.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
}

TestDevice::~TestDevice()
{
    // Leave nothing behind in the session's keyring.
    KeychainStore keychain(keychainService);
    for (const auto account : KeychainStore::allAccounts())
        keychain.deleteItem(account);
}

AppStateEnvironment TestDevice::environment() const
{
    AppStateEnvironment environment;
    environment.platform = platform;
    environment.keychainService = keychainService;
    environment.recoveryBackupKeychainService = keychainService + QStringLiteral(".recovery-backup");
    environment.userDefaults = settings;
    environment.cacheDirectory = cacheDirectory;
    environment.sleeper = sleeper;
    // The clock captures the shared pointers and not the device, so later changes to the offset or
    // the script reach states already built.
    auto scripted = scriptedWallClock;
    auto offset = wallClockOffset;
    environment.wallClock = [scripted, offset] {
        if (!scripted->empty()) {
            const double value = scripted->front();
            scripted->pop_front();
            return value;
        }
        return KivoClock::localNow() + *offset;
    };
    environment.network = network;
    environment.keychainBackends = keychainBackends;
    environment.startsBootstrap = startsBootstrap;
    // The addresses are copied here, so useBackend has to be called before the environment is
    // taken.
    if (m_endpoints)
        environment.endpoints = *m_endpoints;
    return environment;
}
