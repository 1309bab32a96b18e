// The vault key on this computer and what is made of fetched entries: the key
// and its owner in the keyring, the key in memory, entering vaultReady,
// decrypting and publishing entries, and which cache file is written when.
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/KeychainError.h"
#include "core/KeychainStore.h"
#include "core/VaultCiphertextCodec.h"
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using Phase = AppState::Phase;
using Account = KeychainStore::Account;

namespace {

// The real keyring, except that writing the key's owner can be made to fail.
class OwnerWriteCanFail : public KeychainBackend
{
public:
    // Shares ownership of the wrapped backend, to which everything but a refused owner write is
    // passed on.
    explicit OwnerWriteCanFail(std::shared_ptr<const KeychainBackend> real)
        : m_real(std::move(real))
    { }
    // Only the item named as the key's owner is refused, and only while the switch is on. The
    // vault key itself can still be written, which creates the half-finished state these tests are
    // about.
    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override
    {
        if (*failOwnerWrites && item.account == KeychainStore::accountName(Account::vaultKeyOwner))
            return KeychainStatus::failure(-1, QStringLiteral("refused"));
        return m_real->store(item, bytes);
    }
    // Reads and removals are never refused, so AppState can undo a key write and a test can see
    // what the keyring really holds.
    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override
    {
        return m_real->copy(item, bytes);
    }
    KeychainStatus remove(const KeychainItemQuery &item) const override { return m_real->remove(item); }

    // Looked up on each store, so a test can save a first key normally and then turn on the
    // refusal for the same backend while AppState is using it.
    std::shared_ptr<bool> failOwnerWrites = std::make_shared<bool>(false);

private:
    std::shared_ptr<const KeychainBackend> m_real;
};

// Secret and update time are fixed, so entries from here differ only by the three arguments.
Provider entry(const QString &id, const QString &name, const QString &issuer)
{
    Provider provider;
    provider.id = id;
    provider.name = name;
    provider.issuer = issuer;
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    provider.updatedAt = EntryDate::fromKivoDate(1'750'000'000);
    return provider;
}

// The ID stays readable next to the ciphertext; the provider as a whole is encrypted under the
// given key.
CachedEntry sealed(const Provider &provider, const QByteArray &key)
{
    return { provider.id, VaultCiphertextCodec::encrypt(provider, key) };
}

void writeCacheFile(const TestDevice &device, const QString &userID, const QList<CachedEntry> &entries = {})
{
    LocalVaultCache cache;
    cache.userID = userID;
    cache.account = { userID + QStringLiteral("@example.com"), true };
    cache.entries = entries;
    cache.vaultRevision = QStringLiteral("r1");
    cache.cachedAt = 1'750'000'000;
    LocalVaultCacheStore(device.cacheDirectory).save(cache);
}

// Tells only that the file is there, not that it can be read. The path is dereferenced unchecked,
// so the user ID must be one that has a path.
bool hasCacheFile(const TestDevice &device, const QString &userID)
{
    return QFile::exists(*LocalVaultCacheStore(device.cacheDirectory).cacheFilePath(userID));
}

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList ids(const QList<Provider> &providers)
{
    QStringList result;
    for (const auto &provider : providers)
        result << provider.id;
    return result;
}

} // namespace

// AppState and the stores a test opens itself share the keyring service and cache directory of
// that test's TestDevice. What AppState wrote can therefore be checked without asking AppState.
class TestVaultKey : public QObject
{
    Q_OBJECT

private slots:
    void storingAnotherUsersKeyRemovesTheOldCache();
    void loadingPrefersMemory();
    void ownerWriteFailureLeavesNoKeyBehind();
    void ownerWriteFailureKeepsTheSameUsersKey();
    void enteringVaultReady();
    void decryptingEntries();
    void persistingTheCacheFile();
};

// Both users get a cache file first, so the test can tell removing the replaced owner's file from
// clearing the whole directory.
void TestVaultKey::storingAnotherUsersKeyRemovesTheOldCache()
{
    TestDevice device;
    AppState state(device.environment());
    const KeychainStore keychain(device.keychainService);
    const QByteArray keyA = VaultCiphertextCodec::generateVaultKey();
    const QByteArray keyB = VaultCiphertextCodec::generateVaultKey();
    writeCacheFile(device, QStringLiteral("user-a"));
    writeCacheFile(device, QStringLiteral("user-b"));

    state.storeVaultKey(keyA, QStringLiteral("user-a"));
    QCOMPARE(keychain.data(Account::vaultKey), keyA);
    QCOMPARE(keychain.string(Account::vaultKeyOwner), QStringLiteral("user-a"));
    QCOMPARE(state.cachedVaultKey()->owner, QStringLiteral("user-a"));
    QVERIFY(hasCacheFile(device, QStringLiteral("user-a")));

    // One key per computer: B's key replaces A's, whose entries can no longer be read here.
    state.storeVaultKey(keyB, QStringLiteral("user-b"));
    // Key, owner and memory have to change together; a key beside the wrong owner would be handed
    // to the wrong user.
    QCOMPARE(keychain.data(Account::vaultKey), keyB);
    QCOMPARE(keychain.string(Account::vaultKeyOwner), QStringLiteral("user-b"));
    QCOMPARE(state.cachedVaultKey()->key, keyB);
    QVERIFY(!hasCacheFile(device, QStringLiteral("user-a")));
    QVERIFY(hasCacheFile(device, QStringLiteral("user-b")));
    // Storing for the same owner again is no change of user, so the cache file must survive it.
    state.storeVaultKey(keyB, QStringLiteral("user-b"));
    QVERIFY(hasCacheFile(device, QStringLiteral("user-b")));
}

// The inner block ends the first AppState. The second one starts with empty memory on the same
// device, as after a restart.
void TestVaultKey::loadingPrefersMemory()
{
    TestDevice device;
    const KeychainStore keychain(device.keychainService);
    const QByteArray key = VaultCiphertextCodec::generateVaultKey();
    {
        AppState state(device.environment());
        // A lookup that finds nothing must not leave an entry in memory either.
        QCOMPARE(state.loadVaultKey(QStringLiteral("user-a")), std::nullopt);
        QCOMPARE(state.cachedVaultKey(), std::nullopt);
        state.storeVaultKey(key, QStringLiteral("user-a"));
        // From memory, without the keyring.
        keychain.deleteItem(Account::vaultKey);
        QCOMPARE(state.loadVaultKey(QStringLiteral("user-a")), key);
        // Puts back the key item deleted above. The owner item was never removed and still says
        // user-a, so the second AppState finds a matching pair.
        keychain.setData(key, Account::vaultKey);
        // Another user has no key here, and the cached one stays.
        QCOMPARE(state.loadVaultKey(QStringLiteral("user-b")), std::nullopt);
        QCOMPARE(state.cachedVaultKey()->owner, QStringLiteral("user-a"));
    }
    // A new process reads the keyring once and keeps the key.
    AppState state(device.environment());
    QCOMPARE(state.cachedVaultKey(), std::nullopt);
    // The keyring is the only source left here, and a successful read fills the memory for later
    // calls.
    QCOMPARE(state.loadVaultKey(QStringLiteral("user-a")), key);
    QCOMPARE(state.cachedVaultKey()->owner, QStringLiteral("user-a"));
}

// A first user's key is stored while writes work; then a change to user-b fails halfway, at the
// owner item.
void TestVaultKey::ownerWriteFailureLeavesNoKeyBehind()
{
    TestDevice device;
    auto backend = std::make_shared<OwnerWriteCanFail>(KeychainBackends::platformDefault().preferred);
    AppStateEnvironment environment = device.environment();
    // The same backend takes both places, so a refused write can't succeed through the other one.
    environment.keychainBackends = KeychainBackends { backend, backend };
    AppState state(environment);
    const KeychainStore keychain(device.keychainService);
    const QByteArray keyA = VaultCiphertextCodec::generateVaultKey();
    state.storeVaultKey(keyA, QStringLiteral("user-a"));
    writeCacheFile(device, QStringLiteral("user-a"));

    *backend->failOwnerWrites = true;
    // The owner item still names user-a, so a key of B's left in the keyring would later be loaded
    // as A's. The key item is therefore empty afterwards, although A's key was there before.
    QVERIFY_THROWS_EXCEPTION(
        KeychainError, state.storeVaultKey(VaultCiphertextCodec::generateVaultKey(), "user-b"));
    // B's key is not left under A's name; nothing else changed.
    QVERIFY_THROWS_EXCEPTION(KeychainError, keychain.data(Account::vaultKey));
    QCOMPARE(keychain.string(Account::vaultKeyOwner), QStringLiteral("user-a"));
    // Memory changes only after both writes have succeeded. A can go on working in this process,
    // and A's cache file is kept because no change of owner took place.
    QCOMPARE(state.cachedVaultKey()->owner, QStringLiteral("user-a"));
    QCOMPARE(state.cachedVaultKey()->key, keyA);
    QVERIFY(hasCacheFile(device, QStringLiteral("user-a")));
    // Neither memory nor keyring holds a key for user-b, so the failed store can't be mistaken for
    // a successful one.
    QCOMPARE(state.loadVaultKey(QStringLiteral("user-b")), std::nullopt);
}

// The counterpart of the test above: when the owner already matches, removing the key after the
// failure would lock A out for no reason.
void TestVaultKey::ownerWriteFailureKeepsTheSameUsersKey()
{
    TestDevice device;
    auto backend = std::make_shared<OwnerWriteCanFail>(KeychainBackends::platformDefault().preferred);
    AppStateEnvironment environment = device.environment();
    environment.keychainBackends = KeychainBackends { backend, backend };
    AppState state(environment);
    const KeychainStore keychain(device.keychainService);
    const QByteArray keyA = VaultCiphertextCodec::generateVaultKey();
    state.storeVaultKey(keyA, QStringLiteral("user-a"));

    // Storing A's key again (a second unlock, say) while the owner write is
    // refused: the item already was A's, so A keeps a key on this computer.
    *backend->failOwnerWrites = true;
    // The caller still gets the error, even though the keyring ends up holding a correct pair.
    QVERIFY_THROWS_EXCEPTION(KeychainError, state.storeVaultKey(keyA, QStringLiteral("user-a")));
    QCOMPARE(keychain.data(Account::vaultKey), keyA);
    QCOMPARE(keychain.string(Account::vaultKeyOwner), QStringLiteral("user-a"));

    // A new AppState has no key in memory, so the one it returns must have come from the keyring.
    AppState relaunched(environment);
    QCOMPARE(relaunched.loadVaultKey(QStringLiteral("user-a")), std::optional(keyA));
}

void TestVaultKey::enteringVaultReady()
{
    TestDevice device;
    AppState state(device.environment());
    // Connected before the first call, so that both calls below are counted.
    QSignalSpy phase(&state, &AppState::phaseChanged);
    // An expired session's vault: no polling without a session.
    state.enterVaultReady();
    // The second call finds the phase already set and must not signal again; the count below stays
    // at 1.
    state.enterVaultReady();
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(phase.count(), 1);
    QVERIFY(!state.providersPollingTask());
    // With a session, the polling starts, once.
    state.setCurrentSession(AuthSession { QStringLiteral("user-a"), QStringLiteral("a@example.com"), "r" });
    // The vault is already ready, yet entering it again has to start the polling now that there is
    // a session. An early return on an unchanged phase would miss this.
    state.enterVaultReady();
    const auto polling = state.providersPollingTask();
    QVERIFY(polling);
    state.enterVaultReady();
    // The same task as before means that entering again neither restarts the polling nor adds a
    // second one beside it.
    QCOMPARE(state.providersPollingTask(), polling);
    QCOMPARE(phase.count(), 1);
    QVERIFY(!state.isLocalVaultUnlockRequired());
}

// One damaged entry must not cost the user the others: it is counted, and the rest is published.
void TestVaultKey::decryptingEntries()
{
    TestDevice device;
    AppState state(device.environment());
    const QByteArray key = VaultCiphertextCodec::generateVaultKey();
    CachedEntry damaged = sealed(entry("c", "carol", "Gamma"), key);
    // Picks a letter that surely differs: an "A" becomes "B", anything else becomes "A". Writing a
    // fixed letter could leave the ciphertext unchanged.
    damaged.ciphertext[10] = damaged.ciphertext[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QList<CachedEntry> entries { sealed(entry("b", "bob", "Beta"), key), damaged,
        sealed(entry("a", "alice", "Alpha"), key) };

    QSignalSpy providers(&state, &AppState::providersChanged);
    QSignalSpy count(&state, &AppState::undecryptableEntryCountChanged);
    state.decryptEntries(entries, key);
    // The entries came in as b, c, a. They are published sorted, without the damaged c.
    QCOMPARE(ids(state.providers()), (QStringList { "a", "b" }));
    QCOMPARE(state.undecryptableEntryCount(), 1);
    QCOMPARE(providers.count(), 1);
    QCOMPARE(count.count(), 1);
    // The same input again notifies no one.
    state.decryptEntries(entries, key);
    // Both signals report changes, not calls, so a refresh that brings the same entries causes no
    // updates.
    QCOMPARE(providers.count(), 1);
    QCOMPARE(count.count(), 1);
    // Under another key nothing opens.
    state.decryptEntries(entries, VaultCiphertextCodec::generateVaultKey());
    // The earlier list is replaced, not kept, when nothing can be decrypted; all 3 entries then
    // count as undecryptable.
    QVERIFY(state.providers().isEmpty());
    QCOMPARE(state.undecryptableEntryCount(), 3);
    // An empty list is a valid result and sets the count back from 3 to 0.
    state.decryptEntries({}, key);
    QCOMPARE(state.undecryptableEntryCount(), 0);
}

// One AppState goes through the cases in turn, so each part builds on the session, account and
// files left by the one before.
void TestVaultKey::persistingTheCacheFile()
{
    TestDevice device;
    AppState state(device.environment());
    const QString userID = QStringLiteral("user-a");
    const QByteArray key = VaultCiphertextCodec::generateVaultKey();
    // A reference into state, so it must not be used after state is gone.
    const LocalVaultCacheStore &files = state.vaultCacheStore();
    state.setCurrentSession(AuthSession { userID, QStringLiteral("a@example.com"), "r" });
    // Email and revision "r2" differ from what writeCacheFile puts in the file, which makes a
    // refreshed account part visible.
    state.setAccount(
        AccountProfile(userID, QStringLiteral("new@example.com"), true, QStringLiteral("v2$1$x"), "r2"));

    // Before the entries are loaded, no file is made up...
    state.persistLocalVaultCache();
    // Writing now would store an empty list as if the vault had no entries.
    QVERIFY(!files.load(userID));
    // ...and an existing one keeps its entries while its account part is refreshed.
    const QList<CachedEntry> entries { sealed(entry("a", "alice", "Alpha"), key) };
    writeCacheFile(device, userID, entries);
    state.persistLocalVaultCache();
    auto written = files.load(userID);
    QVERIFY(written);
    // The entries come from the old file, since none have been loaded into memory, while email and
    // revision come from the account: "r1" has become "r2".
    QCOMPARE(written->entries, entries);
    QCOMPARE(written->account.email, QStringLiteral("new@example.com"));
    QCOMPARE(written->vaultRevision, QStringLiteral("r2"));

    // An account of another user than the session's is never written.
    QVERIFY(QFile::remove(*files.cacheFilePath(userID)));
    // The session still belongs to user-a. Neither user may get a file: one would mix B's account
    // with A's vault, the other would belong to someone not signed in.
    state.setAccount(
        AccountProfile(QStringLiteral("user-b"), "b@example.com", false, std::nullopt, std::nullopt));
    state.persistLocalVaultCache();
    QVERIFY(!files.load(userID));
    QVERIFY(!files.load(QStringLiteral("user-b")));

    // An expired session's vault, opened from its file, is written for its user.
    state.setCurrentSession(std::nullopt);
    // The cached vault can be opened only with its key, so the key is stored before the file is
    // loaded.
    state.storeVaultKey(key, userID);
    writeCacheFile(device, userID, entries);
    QVERIFY(state.loadCachedVault(userID, true));
    QCOMPARE(state.expiredSessionUserID(), userID);
    QCOMPARE(state.sessionExpiredEmail(), QStringLiteral("user-a@example.com"));
    QCOMPARE(ids(state.providers()), QStringList { "a" });
    // Starts from the account that loading took from the file, so the user ID still matches the
    // expired session's and only the email changes.
    AccountProfile renamed = *state.account();
    renamed.email = QStringLiteral("renamed@example.com");
    state.setAccount(renamed);
    state.persistLocalVaultCache();
    written = files.load(userID);
    // Without a session, the expired session's user decides whether the account may be written.
    // The entries opened from the file are written back unchanged.
    QCOMPARE(written->account.email, QStringLiteral("renamed@example.com"));
    QCOMPARE(written->entries, entries);
}

// Needs no display, just a QCoreApplication. The moc file included below belongs to the Q_OBJECT
// class declared in this source file.
QTEST_GUILESS_MAIN(TestVaultKey)
#include "tst_vaultkey.moc"
