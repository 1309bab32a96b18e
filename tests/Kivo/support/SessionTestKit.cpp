/*
 * Builds the accounts, devices and states the session tests start from. Accounts and entries are
 * written straight to the backend, then a device is pointed at it and a state is launched on that
 * device; openVault runs this whole path. A write the backend refuses ends the process through
 * qFatal, so the cause shows at the setup step and not in a later assertion. The waiting functions
 * run the event loop and give up after five seconds.
 */
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/PasswordCrypto.h"
#include "core/VaultCiphertextCodec.h"
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

namespace SessionTest {

BackendEndpoints endpointsOf(const BackendProcess &backend)
{
    BackendEndpoints endpoints;
    endpoints.identityBaseURL = backend.identityBaseUrl();
    endpoints.secureTokenBaseURL = backend.secureTokenBaseUrl();
    endpoints.firestoreBaseURL = backend.firestoreBaseUrl();
    endpoints.functionsBaseURL = backend.functionsBaseUrl();
    endpoints.projectID = backend.projectId();
    endpoints.apiKey = backend.apiKey();
    return endpoints;
}

BackendEndpoints unreachableEndpoints(const BackendProcess &backend)
{
    // Port 0 makes the system pick a free port. The number has to be read while the socket
    // listens; closing it afterwards is what makes connections to that port fail.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString root = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // The project id and API key stay the backend's own; just the four base addresses are
    // replaced.
    BackendEndpoints endpoints = endpointsOf(backend);
    endpoints.identityBaseURL = root + QStringLiteral("/identity");
    endpoints.secureTokenBaseURL = root + QStringLiteral("/securetoken");
    endpoints.firestoreBaseURL = root + QStringLiteral("/firestore");
    endpoints.functionsBaseURL = root + QStringLiteral("/functions/") + backend.projectId();
    return endpoints;
}

std::unique_ptr<TestDevice> makeDevice(const BackendProcess &backend, const QString &name)
{
    auto device = std::make_unique<TestDevice>(name);
    device->useBackend(endpointsOf(backend));
    return device;
}

std::unique_ptr<AppState> launch(TestDevice &device)
{
    // environment() copies the flag, so it needs to be set only while the state is built. Clearing
    // it keeps a later build() on the same device from starting a bootstrap.
    device.startsBootstrap = true;
    auto state = std::make_unique<AppState>(device.environment());
    device.startsBootstrap = false;
    if (auto bootstrap = state->bootstrapTask())
        awaitTask(bootstrap->wait());
    // Tasks the launch spawned (the polling, a retry) start on the next turns.
    drainEvents();
    return state;
}

std::unique_ptr<AppState> build(TestDevice &device)
{
    return std::make_unique<AppState>(device.environment());
}

Provider entry(const QString &id, const QString &name, const QString &issuer, bool visibleOnMac)
{
    Provider provider;
    provider.id = id;
    provider.name = name;
    provider.issuer = issuer;
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    provider.visibleOnMac = visibleOnMac;
    // Read as Unix seconds this is 2025-06-15T15:06:40Z, the updatedAt that writeEntries stores,
    // so the two values have to change together.
    provider.updatedAt = EntryDate::fromKivoDate(1'750'000'000);
    return provider;
}

PreparedAccount prepareAccount(
    const BackendProcess &backend, bool wrappedWithPassphrase, const QString &email)
{
    PreparedAccount prepared;
    prepared.account = backend.signUp(email, password);
    prepared.vaultKey = VaultCiphertextCodec::generateVaultKey();
    // Without the passphrase the payload is 76 fixed bytes, 104 base64 characters, which has the
    // outer form of a wrapped key but contains none. Tests that unlock with the passphrase must
    // ask for the real wrapping.
    const QString wrapped = wrappedWithPassphrase
        ? PasswordCrypto::wrapVaultKey(prepared.vaultKey, passphrase)
        : QStringLiteral("v2$600000$") + QString::fromLatin1(QByteArray(76, 'k').toBase64());
    // The check value comes from the real vault key in both cases, so it fits the returned key
    // even when the wrapped form does not hold it.
    const QJsonObject data { { "mode", "setup" }, { "wrappedVaultKey", wrapped },
        { "vaultKeyCheck", PasswordCrypto::vaultKeyCheck(prepared.vaultKey) } };
    const auto reply = backend.callFunction(QStringLiteral("setRecoveryKey"), data, prepared.account.idToken);
    if (reply.status != 200)
        qFatal("setRecoveryKey failed: %s", reply.body.constData());
    return prepared;
}

void writeEntries(const BackendProcess &backend, const BackendProcess::Account &account,
    const QByteArray &vaultKey, const QList<Provider> &entries, const QString &revision)
{
    for (const auto &provider : entries) {
        const QJsonObject fields {
            { "ciphertext",
                QJsonObject { { "stringValue", VaultCiphertextCodec::encrypt(provider, vaultKey) } } },
            { "visibleOnMac", QJsonObject { { "booleanValue", provider.visibleOnMac } } },
            { "visibleOnMobile", QJsonObject { { "booleanValue", provider.visibleOnMobile } } },
            { "updatedAt", QJsonObject { { "timestampValue", "2025-06-15T15:06:40.000Z" } } },
        };
        const auto reply
            = backend.patchDocument(QStringLiteral("users/%1/providers/%2").arg(account.localId, provider.id),
                fields, {}, account.idToken);
        if (reply.status != 200)
            qFatal("writing an entry failed: %s", reply.body.constData());
    }
    // The revision goes last, so a device that notices the new one finds the entries already
    // written.
    setRevision(backend, account, revision);
}

void setRevision(
    const BackendProcess &backend, const BackendProcess::Account &account, const QString &revision)
{
    // The mask limits the patch to this one field; a Firestore patch without a mask replaces the
    // document and would drop the account's other fields.
    const auto reply = backend.patchDocument(QStringLiteral("users/") + account.localId,
        { { "vaultRevision", QJsonObject { { "stringValue", revision } } } },
        { QStringLiteral("vaultRevision") }, account.idToken);
    if (reply.status != 200)
        qFatal("writing the revision failed: %s", reply.body.constData());
}

void signInHoldingKey(AppState &state, const PreparedAccount &prepared)
{
    // The key is stored under the account's user id before the sign-in starts, so the state
    // already holds it when the account refresh looks for it.
    state.storeVaultKey(prepared.vaultKey, prepared.account.localId);
    awaitTask(state.signIn(prepared.account.email, password));
}

OpenVault openVault(const BackendProcess &backend, const QList<Provider> &entries, const QString &revision)
{
    OpenVault open;
    open.prepared = prepareAccount(backend);
    // With no entries the revision argument is not used either, and the account gets no
    // vaultRevision from here.
    if (!entries.isEmpty())
        writeEntries(backend, open.prepared.account, open.prepared.vaultKey, entries, revision);
    // OpenVault declares the device before the state, so the state is destroyed first, while the
    // device and its folder still exist.
    open.device = makeDevice(backend);
    open.state = launch(*open.device);
    signInHoldingKey(*open.state, open.prepared);
    drainEvents();
    if (open.state->phase() != AppState::Phase::vaultReady)
        qFatal("the vault did not open");
    return open;
}

bool waitUntilPollingSleeps(const ManualSleeper &sleeper, double interval)
{
    return QTest::qWaitFor(
        [&sleeper, interval] {
            // The count is tested first, so nextWait is read only when exactly one wait is armed.
            return sleeper.armedCount() == 1 && qFuzzyCompare(sleeper.nextWait(), interval);
        },
        5000);
}

bool waitUntilRefreshEnds(const AppState &state)
{
    // The result is kept before draining, because the drained turns may start further work.
    const bool ended = QTest::qWaitFor([&state] { return !state.accountRefreshTask(); }, 5000);
    // What the refresh spawned (a retry, the polling) starts on the next turns.
    drainEvents();
    return ended;
}

QStringList providerIDs(const QList<Provider> &providers)
{
    QStringList ids;
    for (const auto &provider : providers)
        ids << provider.id;
    return ids;
}

} // namespace SessionTest
