/*
 * Runs KeychainStore over two in-memory backends, a preferred and a fallback one, and checks both
 * what callers get back and what each backend holds afterwards. A test sets the scene by planting
 * items in a backend or switching on one of its failures, acts through the store, then looks at
 * the backend's items and recorded calls. The backends are renewed before each test, while the
 * store objects are mostly built anew for a single call, so a value that outlives a call must live
 * in a backend. Device-only items may end up in either backend, synchronised ones in the preferred
 * one alone.
 */
#include "tests/core/MemoryKeychainBackend.h"

#include "core/KeychainStore.h"
#include "tests/core/KeychainTestSupport.h"
#include <QTest>

using Account = KeychainStore::Account;
using Code = KeychainError::Code;

namespace {

// Used both by the store under test and by the queries below; if the two differed, looking into a
// backend would miss what the store wrote.
const QString service = QStringLiteral("app.kivo.test");

// The key of a device-only item. Without an access group it is also the key the fallback store is
// given, even when the KeychainStore itself has a group.
KeychainItemQuery deviceItem(const QString &account, std::optional<QString> accessGroup = std::nullopt)
{
    return { service, account, false, std::move(accessGroup) };
}

// Differs from deviceItem() only in the flag, which is enough to make it another item under the
// same account name.
KeychainItemQuery syncItem(const QString &account, std::optional<QString> accessGroup = std::nullopt)
{
    return { service, account, true, std::move(accessGroup) };
}

} // namespace

// The keychain's walk over an ordered list of stores: which store an item lands
// in, when it falls back, how a copy found in the older store moves forward,
// and how missing items and failures are told apart.
class TestKeychainStore : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemoryKeychainBackend> m_preferred;
    // Second in the list handed to KeychainStore, so it is asked after m_preferred.
    std::shared_ptr<MemoryKeychainBackend> m_fallback;

    // Each call builds a new store over the same two backends, and their order in the list decides
    // which is preferred. Passing false makes device-only items skip the first backend;
    // synchronised items still go there.
    KeychainStore store(
        bool usesDataProtectionKeychain = true, const std::optional<QString> &accessGroup = std::nullopt)
    {
        return KeychainStore(service, accessGroup, usesDataProtectionKeychain, { m_preferred, m_fallback });
    }

private Q_SLOTS:
    // New backends rather than cleared ones, so no item, failure switch or recorded call carries
    // over into the next test.
    void init()
    {
        m_preferred = MemoryKeychainBackend::make();
        m_fallback = MemoryKeychainBackend::make();
    }

    void accountNames_data()
    {
        QTest::addColumn<Account>("account");
        QTest::addColumn<QString>("name");
        QTest::newRow("refresh token") << Account::sessionRefreshToken << "session-refresh-token";
        QTest::newRow("user id") << Account::sessionUserID << "session-user-id";
        QTest::newRow("email") << Account::sessionEmail << "session-email";
        QTest::newRow("vault key") << Account::vaultKey << "vault-key";
        QTest::newRow("vault key owner") << Account::vaultKeyOwner << "vault-key-owner";
        QTest::newRow("local lock") << Account::localLockEnabled << "local-lock-enabled";
        QTest::newRow("watch key") << Account::watchSyncPrivateKey << "watch-sync-private-key";
        QTest::newRow("watch snapshot") << Account::watchSyncSnapshot << "watch-sync-snapshot";
    }

    // The name is where a saved item is found again, so a changed spelling would orphan items
    // already stored. Both directions are checked, since a name must also lead back to its
    // account.
    void accountNames()
    {
        QFETCH(Account, account);
        QFETCH(QString, name);
        QCOMPARE(KeychainStore::accountName(account), name);
        QCOMPARE(KeychainStore::account(name), account);
        QVERIFY(KeychainStore::allAccounts().contains(account));
    }

    void onlyTheEightNamesAreAccounts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("other case") << "Session-User-ID";
        QTest::newRow("padded") << " vault-key";
        // Names of this form belong to the synchronised calls, which take free text, so they have
        // no Account.
        QTest::newRow("backup account") << "recovery-passphrase.user-1";
    }

    void onlyTheEightNamesAreAccounts()
    {
        QFETCH(QString, name);
        QCOMPARE(KeychainStore::account(name), std::nullopt);
        // Each of the eight rows of accountNames_data is found in allAccounts(), so a size of
        // eight leaves no room for an account without a row. A new account needs a row there and a
        // new number here.
        QCOMPARE(KeychainStore::allAccounts().size(), 8);
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("item not found")
            << int(Code::itemNotFound) << "The requested keychain item was not found.";
        QTest::newRow("invalid data")
            << int(Code::invalidData) << "The stored keychain value is not valid data.";
        QTest::newRow("invalid encoding")
            << int(Code::invalidStringEncoding) << "The stored keychain value is not valid UTF-8.";
    }

    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const KeychainError error { Code(code) };
        QCOMPARE(error.errorDescription(), text);
        // Code that only knows std::exception must see the same text, encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    // A message brings its own full stop and follows a colon. Without one the text closes right
    // after the number: status 2 gives "Keychain error 2." with no dangling colon.
    void unhandledErrorText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("with the system's message")
            << -34018 << "A required entitlement isn't present."
            << "Keychain error -34018: A required entitlement isn't present.";
        QTest::newRow("without a message") << 2 << ""
                                           << "Keychain error 2.";
    }

    void unhandledErrorText()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, text);
        const KeychainError error = KeychainError::unhandled(status, message);
        QCOMPARE(error.code(), Code::unhandled);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.errorDescription(), text);
    }

    // The older copy has to go after a save. If it stayed, a read made while the preferred store
    // is unavailable would bring back "old".
    void saveLeavesOneCopyInThePreferredStore()
    {
        m_fallback->put(deviceItem("vault-key"), "old");
        store().setData("new", Account::vaultKey);
        QCOMPARE(m_preferred->item(deviceItem("vault-key")), QByteArray("new"));
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), std::nullopt);
        QCOMPARE(store().data(Account::vaultKey), QByteArray("new"));
    }

    void saveFallsBackWhenThePreferredStoreIsUnavailable()
    {
        m_preferred->unavailable = true;
        store().setString("user-1", Account::vaultKeyOwner);
        QCOMPARE(m_fallback->item(deviceItem("vault-key-owner")), QByteArray("user-1"));
        // Reading has to pass over the unavailable store too, otherwise a value saved in the
        // fallback could not be found again.
        QCOMPARE(store().string(Account::vaultKeyOwner), "user-1");
    }

    // A synchronised item has no place in the fallback, so unavailability becomes an error for the
    // caller instead of a silent device-only save.
    void synchronisedSaveHasNoFallback()
    {
        m_preferred->unavailable = true;
        const auto error
            = keychainErrorOf([&] { store().setSynchronizable("phrase", "recovery-passphrase.u1"); });
        QVERIFY(error);
        QCOMPARE(error->code(), Code::unhandled);
        QCOMPARE(error->status(), MemoryKeychainBackend::unavailableCode);
        QCOMPARE(error->errorDescription(), "Keychain error -34018: A required entitlement isn't present.");
        QVERIFY(m_fallback->items.isEmpty());
        // Empty items alone would also fit a refused attempt; empty calls show that the fallback
        // was not asked.
        QVERIFY(m_fallback->calls.isEmpty());
    }

    // Only unavailability leads on to the next store; another failure ends the save. Going on
    // would put "new" in the fallback while "old" stays in the preferred store, which reads ask
    // first, so the save would seem to succeed and the old value would come back.
    void saveFailureStopsAtOnceAndKeepsTheOldValue()
    {
        m_preferred->put(deviceItem("vault-key"), "old");
        m_fallback->put(deviceItem("vault-key"), "older");
        m_preferred->storeFailure = -25308;
        const auto error = keychainErrorOf([&] { store().setData("new", Account::vaultKey); });
        QVERIFY(error);
        QCOMPARE(error->code(), Code::unhandled);
        QCOMPARE(error->status(), -25308);
        QCOMPARE(m_preferred->item(deviceItem("vault-key")), QByteArray("old"));
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), QByteArray("older"));
        QVERIFY(m_fallback->calls.isEmpty());
    }

    void fallbackFailureIsReportedWhenItIsTheLastStore()
    {
        m_preferred->unavailable = true;
        m_fallback->storeFailure = -61;
        const auto error = keychainErrorOf([&] { store().setData("new", Account::vaultKey); });
        QVERIFY(error);
        // The status is that of the store that failed last, not the -34018 of the unavailable one
        // before it.
        QCOMPARE(error->status(), -61);
    }

    void saveTwiceReplaces()
    {
        store().setString("first", Account::sessionEmail);
        store().setString("second", Account::sessionEmail);
        QCOMPARE(store().string(Account::sessionEmail), "second");
        QCOMPARE(m_preferred->items.size(), 1);
    }

    // A read can write: the value found in the fallback is stored in the preferred backend, read
    // back and compared, and only then removed from the fallback. The caller gets the value in the
    // same call.
    void readMovesAFallbackCopyToThePreferredStore()
    {
        m_fallback->put(deviceItem("vault-key"), "legacy");
        QCOMPARE(store().data(Account::vaultKey), QByteArray("legacy"));
        QCOMPARE(m_preferred->item(deviceItem("vault-key")), QByteArray("legacy"));
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), std::nullopt);
    }

    void failedMoveLeavesTheFallbackCopyAlone_data()
    {
        QTest::addColumn<bool>("storeFails");
        QTest::newRow("preferred store refuses the copy") << true;
        // Here the preferred store accepts the bytes but returns others, which only the comparison
        // after the write can notice.
        QTest::newRow("copy reads back different") << false;
    }

    void failedMoveLeavesTheFallbackCopyAlone()
    {
        QFETCH(bool, storeFails);
        if (storeFails)
            m_preferred->storeFailure = -25299;
        else
            m_preferred->altersReadBack = true;
        m_fallback->put(deviceItem("vault-key"), "legacy");

        // The move is a side job: its failure is not reported, and the caller still gets the value
        // that was found.
        QCOMPARE(store().data(Account::vaultKey), QByteArray("legacy"));
        // A copy that read back wrong must not stay, because the next read would meet it first and
        // never reach the good one in the fallback.
        QCOMPARE(m_preferred->item(deviceItem("vault-key")), std::nullopt);
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), QByteArray("legacy"));

        // Tried again on the next read, once the preferred store behaves.
        m_preferred->storeFailure.reset();
        m_preferred->altersReadBack = false;
        QCOMPARE(store().data(Account::vaultKey), QByteArray("legacy"));
        QCOMPARE(m_preferred->item(deviceItem("vault-key")), QByteArray("legacy"));
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), std::nullopt);
    }

    // An unavailable store counts like an empty one, so two of them still give itemNotFound with
    // status 0. A real failure outweighs a missing item wherever it occurs, and a later failure
    // replaces an earlier one: 7 then 9 reports 9, while 7 then unavailable stays 7.
    void missingItemsAndFailuresAreToldApart_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<int>("expectedStatus");
        const int notFound = int(Code::itemNotFound);
        const int unhandled = int(Code::unhandled);
        QTest::newRow("never written") << "empty"
                                       << "empty" << notFound << 0;
        QTest::newRow("preferred unavailable") << "unavailable"
                                               << "empty" << notFound << 0;
        QTest::newRow("both unavailable") << "unavailable"
                                          << "unavailable" << notFound << 0;
        QTest::newRow("preferred fails") << "fails 7"
                                         << "empty" << unhandled << 7;
        QTest::newRow("fallback fails") << "empty"
                                        << "fails 9" << unhandled << 9;
        QTest::newRow("the last failure wins") << "fails 7"
                                               << "fails 9" << unhandled << 9;
        QTest::newRow("a later unavailable store keeps the failure") << "fails 7"
                                                                     << "unavailable" << unhandled << 7;
    }

    void missingItemsAndFailuresAreToldApart()
    {
        QFETCH(QString, preferred);
        QFETCH(QString, fallback);
        QFETCH(int, expectedCode);
        QFETCH(int, expectedStatus);
        // Turns a row's word into switches: "fails 7" loses its first six characters and leaves
        // status 7. "empty" matches neither test, so the backend just has no items.
        const auto configure = [](MemoryKeychainBackend &backend, const QString &behaviour) {
            backend.unavailable = behaviour == "unavailable";
            if (behaviour.startsWith("fails "))
                backend.copyFailure = behaviour.mid(6).toInt();
        };
        configure(*m_preferred, preferred);
        configure(*m_fallback, fallback);

        const auto error = keychainErrorOf([&] { store().data(Account::sessionUserID); });
        QVERIFY(error);
        QCOMPARE(int(error->code()), expectedCode);
        QCOMPARE(error->status(), expectedStatus);
    }

    // A failure is only remembered while the walk goes on; it is dropped once a later store has
    // the item.
    void aFoundItemWinsOverAnEarlierFailure()
    {
        m_preferred->copyFailure = 7;
        m_fallback->put(deviceItem("session-email"), "a@example.com");
        QCOMPARE(store().string(Account::sessionEmail), "a@example.com");
    }

    // An answer that cannot be used is not a missing item, and the empty fallback does not turn it
    // into one. A caller that saw itemNotFound could take the key as never saved.
    void malformedAnswerIsInvalidData()
    {
        m_preferred->answersMalformed = true;
        m_preferred->put(deviceItem("vault-key"), "key");
        const auto error = keychainErrorOf([&] { store().data(Account::vaultKey); });
        QVERIFY(error);
        QCOMPARE(error->code(), Code::invalidData);
    }

    void deviceOnlyAndSynchronisedItemsAreApart()
    {
        // The same name on both sides on purpose, so only the synchronised flag keeps the two
        // items apart.
        const QString name = KeychainStore::accountName(Account::vaultKey);
        store().setData("device", Account::vaultKey);
        QCOMPARE(keychainFailureCode([&] { store().synchronizableData(name); }),
            std::optional(Code::itemNotFound));

        store().setSynchronizableData("synchronised", name);
        QCOMPARE(store().data(Account::vaultKey), QByteArray("device"));
        QCOMPARE(store().synchronizableData(name), QByteArray("synchronised"));

        store().deleteSynchronizable(name);
        QCOMPARE(store().data(Account::vaultKey), QByteArray("device"));
        // Put back because it was just deleted; now the device item is removed, to show that
        // neither deletion reaches the other kind.
        store().setSynchronizableData("synchronised", name);
        store().deleteItem(Account::vaultKey);
        QCOMPARE(store().synchronizableData(name), QByteArray("synchronised"));
    }

    void withoutThePreferenceDeviceItemsUseTheFallbackOnly()
    {
        // Planted so that a wrong look into the preferred store would return it instead of
        // itemNotFound.
        m_preferred->put(deviceItem("session-user-id"), "preferred copy");
        KeychainStore legacyOnly = store(false);
        QCOMPARE(keychainFailureCode([&] { legacyOnly.string(Account::sessionUserID); }),
            std::optional(Code::itemNotFound));
        legacyOnly.setString("user-1", Account::sessionUserID);
        QCOMPARE(m_fallback->item(deviceItem("session-user-id")), QByteArray("user-1"));
        QCOMPARE(m_preferred->item(deviceItem("session-user-id")), QByteArray("preferred copy"));
        // put() and item() leave no trace in calls, so this covers just what the KeychainStore
        // did.
        QVERIFY(m_preferred->calls.isEmpty());
    }

    // The preference governs device-only items alone; saving, reading and deleting synchronised
    // ones ignore it.
    void synchronisedItemsAlwaysUseThePreferredStore()
    {
        KeychainStore legacyOnly = store(false);
        legacyOnly.setSynchronizable("phrase", "recovery-passphrase.u1");
        QCOMPARE(m_preferred->item(syncItem("recovery-passphrase.u1")), QByteArray("phrase"));
        QCOMPARE(legacyOnly.synchronizableString("recovery-passphrase.u1"), "phrase");
        legacyOnly.deleteSynchronizable("recovery-passphrase.u1");
        QCOMPARE(m_preferred->item(syncItem("recovery-passphrase.u1")), std::nullopt);
        QVERIFY(m_fallback->calls.isEmpty());
    }

    void accessGroupReachesThePreferredStoreOnly()
    {
        const QString group = QStringLiteral("app.kivo.shared");
        m_preferred->unavailable = true;
        store(true, group).setData("fallback", Account::vaultKey);
        // Found under a key without a group, so the group was dropped on the way to the fallback.
        QCOMPARE(m_fallback->item(deviceItem("vault-key")), QByteArray("fallback"));

        // Needed before the next save, as a synchronised item has no fallback to go to.
        m_preferred->unavailable = false;
        store(true, group).setSynchronizable("phrase", "recovery-passphrase.u1");
        QCOMPARE(m_preferred->item(syncItem("recovery-passphrase.u1", group)), QByteArray("phrase"));
        // The group is part of the key: the same account without it is a different item.
        QCOMPARE(m_preferred->item(syncItem("recovery-passphrase.u1")), std::nullopt);
    }

    void deleteRemovesEveryCopyAndNeverThrows()
    {
        m_preferred->put(deviceItem("vault-key"), "a");
        m_fallback->put(deviceItem("vault-key"), "b");
        store().deleteItem(Account::vaultKey);
        QVERIFY(m_preferred->items.isEmpty());
        QVERIFY(m_fallback->items.isEmpty());

        m_preferred->unavailable = true;
        m_fallback->unavailable = true;
        // No check follows because not throwing is the result: an exception escaping from either
        // call would fail the test.
        store().deleteItem(Account::vaultKey);
        store().deleteSynchronizable("recovery-passphrase.u1");
    }

    // This platform names its one secret store in both places: a save must not
    // treat its own copy as an older one and delete it.
    void oneStoreInBothPlaces()
    {
        const KeychainStore single(service, std::nullopt, true, { m_preferred, m_preferred });
        single.setData("key", Account::vaultKey);
        QCOMPARE(single.data(Account::vaultKey), QByteArray("key"));
        // One write and one read, with no removal between them. Clearing older copies after the
        // save would have deleted the key just written.
        QCOMPARE(m_preferred->calls, QStringList({ "store vault-key", "copy vault-key" }));
        single.deleteItem(Account::vaultKey);
        QVERIFY(m_preferred->items.isEmpty());
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "user-1";
        // An empty text is a stored value, so reading it must return "" and not report a missing
        // item.
        QTest::newRow("empty") << "";
        QTest::newRow("non-latin") << QString::fromUtf8("Zoë 東京 😀");
        QTest::newRow("leading byte-order mark") << QString::fromUtf8("\xEF\xBB\xBFtoken");
        // The length is given because the literal would otherwise end at the nul, leaving only "a"
        // to test.
        QTest::newRow("embedded nul") << QString::fromUtf8("a\0b", 3);
    }

    void textsRoundTrip()
    {
        QFETCH(QString, text);
        store().setString(text, Account::sessionEmail);
        QCOMPARE(store().string(Account::sessionEmail), text);
        store().setSynchronizable(text, "recovery-passphrase.u1");
        QCOMPARE(store().synchronizableString("recovery-passphrase.u1"), text);
    }

    // A lenient decoder would swap in replacement characters and hand back a damaged text as if it
    // were the stored one; each of these must be refused instead.
    void malformedUtf8IsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("truncated sequence") << QByteArray("ab\xE2\x82");
        QTest::newRow("stray byte") << QByteArray("user\xFF");
        QTest::newRow("beyond unicode") << QByteArray("\xF4\x90\x80\x80");
    }

    void malformedUtf8IsRefused()
    {
        QFETCH(QByteArray, bytes);
        // Raw data is stored unchecked; the encoding matters only once the value is read as text.
        store().setData(bytes, Account::sessionUserID);
        QCOMPARE(keychainFailureCode([&] { store().string(Account::sessionUserID); }),
            std::optional(Code::invalidStringEncoding));
        // The refused read leaves the item as it was, so its bytes can still be fetched.
        QCOMPARE(store().data(Account::sessionUserID), bytes);

        store().setSynchronizableData(bytes, "recovery-passphrase.u1");
        QCOMPARE(keychainFailureCode([&] { store().synchronizableString("recovery-passphrase.u1"); }),
            std::optional(Code::invalidStringEncoding));
    }

    void textWithoutUtf8FormIsNotStored()
    {
        store().setString("kept", Account::sessionEmail);
        // Half of a surrogate pair is allowed in a QString but has no UTF-8 form.
        const QString loneSurrogate = QStringLiteral("mail") + QChar(0xD800);
        QCOMPARE(keychainFailureCode([&] { store().setString(loneSurrogate, Account::sessionEmail); }),
            std::optional(Code::invalidStringEncoding));
        QCOMPARE(
            keychainFailureCode([&] { store().setSynchronizable(loneSurrogate, "recovery-passphrase.u1"); }),
            std::optional(Code::invalidStringEncoding));
        // The text is checked before a store is touched, so the earlier value survives and the
        // synchronised name stays unused.
        QCOMPARE(store().string(Account::sessionEmail), "kept");
        QVERIFY(!m_preferred->item(syncItem("recovery-passphrase.u1")));
    }
};

// Runs on QCoreApplication, so no display is needed. The .moc include has to stay in this .cpp,
// because the Q_OBJECT class is defined here and not in a header.
QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
