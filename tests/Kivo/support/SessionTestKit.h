#pragma once

#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/AwaitTask.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/Provider.h"
#include "tests/support/BackendProcess.h"
#include <QCoro/QCoroTask>
#include <memory>

// What the account-session tests share: a real kivo-backend, devices pointed at
// it, accounts prepared the way another device would leave them, and waiting
// for the state's own tasks without real-time sleeps.
namespace SessionTest {

inline const QString password = QStringLiteral("correct horse battery");
inline const QString passphrase = QStringLiteral("river stone lantern 42");

BackendEndpoints endpointsOf(const BackendProcess &backend);
// A loopback port where nothing listens: every request is refused at once.
BackendEndpoints unreachableEndpoints(const BackendProcess &backend);

// A device whose state talks to `backend`.
std::unique_ptr<TestDevice> makeDevice(
    const BackendProcess &backend, const QString &name = QStringLiteral("device"));
// Builds the state with its launch sequence and waits until the bootstrap has ended.
std::unique_ptr<AppState> launch(TestDevice &device);
// Builds the state without the launch sequence.
std::unique_ptr<AppState> build(TestDevice &device);

Provider entry(const QString &id, const QString &name, const QString &issuer = {}, bool visibleOnMac = true);

// An account whose vault another device already set up: its wrapped key is on
// the server (`wrappedWithPassphrase` false stores a random stand-in, which
// saves a key derivation where nothing unwraps it).
struct PreparedAccount
{
    BackendProcess::Account account;
    QByteArray vaultKey;
};
PreparedAccount prepareAccount(
    const BackendProcess &backend, bool wrappedWithPassphrase = false, const QString &email = uniqueEmail());

// Entries written through the backend as another device writes them: each
// encrypted under the vault key, then a new vault revision on the account.
void writeEntries(const BackendProcess &backend, const BackendProcess::Account &account,
    const QByteArray &vaultKey, const QList<Provider> &entries, const QString &revision);
void setRevision(
    const BackendProcess &backend, const BackendProcess::Account &account, const QString &revision);

// Signs the state in to a prepared account with this device holding the key
// already, and waits for the account refresh: the state ends in vaultReady.
void signInHoldingKey(AppState &state, const PreparedAccount &prepared);

// A device showing an account's vault, signed in with the key already on it.
struct OpenVault
{
    std::unique_ptr<TestDevice> device;
    std::unique_ptr<AppState> state;
    PreparedAccount prepared;

    QString userID() const { return prepared.account.localId; }
    QString email() const { return prepared.account.email; }
};
// A new account holding `entries` at `revision` (nothing written when `entries`
// is empty), opened on a new device; the launch's follow-up work has run.
OpenVault openVault(const BackendProcess &backend, const QList<Provider> &entries, const QString &revision);

// Waits (event loop, real time, bounded) until the polling task sleeps its
// next `interval` and nothing else is armed: the last tick has ended.
bool waitUntilPollingSleeps(const ManualSleeper &sleeper, double interval);
// Waits until the account refresh task has ended.
bool waitUntilRefreshEnds(const AppState &state);

QStringList providerIDs(const QList<Provider> &providers);

} // namespace SessionTest
