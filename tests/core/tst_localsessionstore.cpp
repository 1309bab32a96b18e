/*
 * Checks that a sign-in is kept as three separate keychain items and loads only when all three can
 * be read. The tests of plain use share a store that init() creates and cleanup() clears. The
 * tests of failures part-way build their own store over MemoryKeychainBackend, which can fail for
 * a chosen account and records its calls. The order differs by direction: save() writes token,
 * user ID and email, while load() reads user ID, email and token.
 */
#include "tests/core/KeychainTestSupport.h"
#include "tests/core/MemoryKeychainBackend.h"

#include "core/LocalSessionStore.h"
#include <QTest>
#include <QUuid>

using Account = KeychainStore::Account;
using Code = KeychainError::Code;

namespace {

// The two sessions differ in every field, so a mixture of both can be recognised after an
// interrupted save.
const AuthSession sessionA { "user-a", "a@example.com", "refresh-a" };
const AuthSession sessionB { "user-b", "b@example.com", "refresh-b" };

} // namespace

// The stored sign-in: its three items on the real Secret Service, and the
// order in which they are written and read when the keychain fails part-way.
class TestLocalSessionStore : public QObject
{
    Q_OBJECT

    std::optional<LocalSessionStore> m_store;

private Q_SLOTS:
    // A service name of its own gives the test an empty start, which savedSessionLoadsEqual()
    // needs for its first check.
    void init() { m_store.emplace(KeychainStore(uniqueKeychainService())); }

    void cleanup()
    {
        // Qt Test runs this after a failed test as well, so the session items are removed then
        // too. Clearing when they are already gone is allowed.
        if (m_store)
            m_store->clear();
    }

    void buildsOverTheApplicationsItems()
    {
        // This test asks only for the settings of the store; it neither loads nor saves under this
        // service name.
        const LocalSessionStore store(QStringLiteral("app.kivo.desktop"), false);
        QCOMPARE(store.keychain().service(), "app.kivo.desktop");
        QCOMPARE(store.keychain().accessGroup(), std::nullopt);
        QCOMPARE(store.keychain().usesDataProtectionKeychain(), false);
    }

    void savedSessionLoadsEqual()
    {
        QCOMPARE(keychainFailureCode([&] { m_store->load(); }), Code::itemNotFound);
        m_store->save(sessionA);
        QCOMPARE(m_store->load(), sessionA);
        // Saving over an existing session must replace its items and not fail because they are
        // already there.
        m_store->save(sessionB);
        QCOMPARE(m_store->load(), sessionB);
        // Reading the items one by one shows which account holds which field. A load alone would
        // also pass if save() and load() swapped two fields in the same way.
        QCOMPARE(m_store->keychain().string(Account::sessionRefreshToken), "refresh-b");
        QCOMPARE(m_store->keychain().string(Account::sessionUserID), "user-b");
        QCOMPARE(m_store->keychain().string(Account::sessionEmail), "b@example.com");
    }

    void partialSessionReadsLikeNoneAndStaysAsItIs_data()
    {
        QTest::addColumn<Account>("missing");
        QTest::newRow("no refresh token") << Account::sessionRefreshToken;
        QTest::newRow("no user id") << Account::sessionUserID;
        QTest::newRow("no email") << Account::sessionEmail;
    }

    void partialSessionReadsLikeNoneAndStaysAsItIs()
    {
        QFETCH(Account, missing);
        m_store->save(sessionA);
        // The item is removed through the keychain, past the session store, to leave a session
        // with one part gone.
        m_store->keychain().deleteItem(missing);
        QCOMPARE(keychainFailureCode([&] { m_store->load(); }), Code::itemNotFound);
        // The second load must give the same answer, and the loop below checks that neither load
        // deleted the two remaining items.
        QCOMPARE(keychainFailureCode([&] { m_store->load(); }), Code::itemNotFound);
        for (const Account kept :
            { Account::sessionRefreshToken, Account::sessionUserID, Account::sessionEmail }) {
            if (kept != missing)
                QVERIFY(!m_store->keychain().string(kept).isEmpty());
        }
    }

    void clearRemovesTheThreeItems()
    {
        m_store->save(sessionA);
        // The vault key's owner is not part of the session, so clear() has to leave this item in
        // place.
        m_store->keychain().setString("user-a", Account::vaultKeyOwner);
        m_store->clear();
        for (const Account account :
            { Account::sessionRefreshToken, Account::sessionUserID, Account::sessionEmail })
            QCOMPARE(keychainFailureCode([&] { m_store->keychain().string(account); }), Code::itemNotFound);
        QCOMPARE(m_store->keychain().string(Account::vaultKeyOwner), "user-a");
        // Nothing is left to delete here, and an exception would fail the test.
        m_store->clear();
    }

    void loadThrowsTheFirstFailureInOrder_data()
    {
        // The three columns hold a state for each item, "ok", "missing", "bad" or "fails", which
        // prepare() below turns into keychain contents.
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<int>("expected");
        const int notFound = int(Code::itemNotFound);
        const int encoding = int(Code::invalidStringEncoding);
        const int unhandled = int(Code::unhandled);
        // Rows with two faults use different error codes, so the code that comes back shows which
        // item was read first.
        QTest::newRow("user id missing before bad email") << "missing"
                                                          << "bad"
                                                          << "ok" << notFound;
        // The encoding error wins over the missing token, which shows that the email is read
        // before the token.
        QTest::newRow("bad email before missing token") << "ok"
                                                        << "bad"
                                                        << "missing" << encoding;
        QTest::newRow("failing user id before missing email") << "fails"
                                                              << "missing"
                                                              << "ok" << unhandled;
        QTest::newRow("missing email before failing token") << "ok"
                                                            << "missing"
                                                            << "fails" << notFound;
        // The token is read last, so its failure surfaces only when the other two items are fine.
        QTest::newRow("only the token fails") << "ok"
                                              << "ok"
                                              << "fails" << unhandled;
    }

    void loadThrowsTheFirstFailureInOrder()
    {
        QFETCH(QString, userID);
        QFETCH(QString, email);
        QFETCH(QString, refreshToken);
        QFETCH(int, expected);
        // The same backend fills both places in the store, so whichever one the store picks sees
        // the items prepared here.
        const auto backend = MemoryKeychainBackend::make();
        const LocalSessionStore store(
            KeychainStore("app.kivo.test", std::nullopt, true, { backend, backend }));
        const auto prepare = [&](Account account, const QString &state) {
            const QString name = KeychainStore::accountName(account);
            // This query has to match the one the store makes, or an item marked "ok" would look
            // missing.
            const KeychainItemQuery item { "app.kivo.test", name, false, std::nullopt };
            // The state "missing" matches no branch and so leaves no item. The byte FF cannot
            // occur in UTF-8, which makes "bad" fail as text, and the failure number 5 is expected
            // to surface as unhandled.
            if (state == "ok")
                backend->put(item, "value");
            else if (state == "bad")
                backend->put(item, "\xFF");
            else if (state == "fails")
                backend->accountFailures.insert(name, 5);
        };
        prepare(Account::sessionUserID, userID);
        prepare(Account::sessionEmail, email);
        prepare(Account::sessionRefreshToken, refreshToken);
        QCOMPARE(keychainFailureCode([&] { store.load(); }), std::optional(Code(expected)));
    }

    void saveStopsAtTheFirstFailure()
    {
        const auto backend = MemoryKeychainBackend::make();
        const LocalSessionStore store(
            KeychainStore("app.kivo.test", std::nullopt, true, { backend, backend }));
        store.save(sessionA);
        // The literal must equal the account name of the user ID item, or the failure would never
        // take effect.
        backend->accountFailures.insert("session-user-id", 5);
        QCOMPARE(keychainFailureCode([&] { store.save(sessionB); }), Code::unhandled);
        // The failure applies to reading as well, so it must be lifted before the items are
        // checked.
        backend->accountFailures.clear();
        // Nothing is rolled back: the token was already written and stays from the second session,
        // while user ID and email are still those of the first.
        QCOMPARE(store.keychain().string(Account::sessionRefreshToken), "refresh-b");
        QCOMPARE(store.keychain().string(Account::sessionUserID), "user-a");
        QCOMPARE(store.keychain().string(Account::sessionEmail), "a@example.com");
        // The first three calls belong to the complete save of the first session and are skipped.
        // The failed write is listed, but no write of the email follows it; the three copies come
        // from the checks just above.
        QCOMPARE(backend->calls.mid(3),
            QStringList({ "store session-refresh-token", "store session-user-id",
                "copy session-refresh-token", "copy session-user-id", "copy session-email" }));
    }
};

QTEST_GUILESS_MAIN(TestLocalSessionStore)
#include "tst_localsessionstore.moc"
