#pragma once

#include "Kivo/state/LocalVaultCacheStore.h"
#include "Kivo/state/NetworkSession.h"

#include "core/KeychainBackend.h"
#include "core/KivoClock.h"
#include "core/KivoConfiguration.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PlatformAdapter;
class Sleeper;

// The backend's addresses and identifiers; from the configuration by default.
struct BackendEndpoints
{
    QString identityBaseURL = KivoConfiguration::identityBaseURL();
    QString secureTokenBaseURL = KivoConfiguration::secureTokenBaseURL();
    QString firestoreBaseURL = KivoConfiguration::firestoreBaseURL();
    QString functionsBaseURL = KivoConfiguration::functionsBaseURL();
    QString projectID = KivoConfiguration::backendProjectID();
    QString apiKey = KivoConfiguration::backendAPIKey();
};

// Everything AppState takes from outside. The application uses the defaults;
// a test replaces the clock, the sleeper and the time-outs, and gives each
// simulated device its own keychain services, settings and cache folder so two
// devices run side by side in one process.
struct AppStateEnvironment
{
    std::shared_ptr<PlatformAdapter> platform;
    QString keychainService = KivoConfiguration::keychainService();
    QString recoveryBackupKeychainService = KivoConfiguration::recoveryBackupKeychainService();
    std::optional<QString> recoveryBackupAccessGroup = KivoConfiguration::sharedKeychainAccessGroup();
    // The secret stores behind every keychain store; none: the platform's own.
    std::optional<KeychainBackends> keychainBackends;
    // The user's settings (the local-lock copy); none: the application's own file.
    std::shared_ptr<QSettings> userDefaults;
    std::optional<QString> cacheDirectory = LocalVaultCacheStore::defaultDirectory();
    // Timed waits and the overall request limit; none: the boot-time clock.
    std::shared_ptr<Sleeper> sleeper;
    // The local wall clock (token expiry, clock samples, sync times).
    std::function<KivoDate()> wallClock = [] { return KivoClock::localNow(); };
    NetworkSession::Configuration network;
    BackendEndpoints endpoints;
    // The application always starts the launch sequence; tests of single layers
    // may leave it out so nothing but the test touches the state.
    bool startsBootstrap = true;
};
