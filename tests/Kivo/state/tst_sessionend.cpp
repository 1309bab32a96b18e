// How a sign-in ends and what each way keeps on this computer: an expired
// sign-in keeps the vault readable, a removed account keeps its codes until the
// user removes them, sign-out and account deletion remove exactly their grade of
// local data.
#include "Kivo/state/AppState.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "tests/Kivo/support/SessionTestKit.h"

#include "core/KeychainError.h"
#include "core/KeychainStore.h"
#include "core/KivoConfiguration.h"
#include "core/LocalSessionStore.h"
#include <QFile>
#include <QtTest>

using namespace SessionTest;
using Phase = AppState::Phase;
using Account = KeychainStore::Account;

namespace {

// The store signals a missing item by throwing, so the exception is the normal "no" here. A new
// store is opened on each call, which reads what is really in the keyring and not what AppState
// holds in memory.
bool hasItem(const TestDevice &device, Account account)
{
    try {
        KeychainStore(device.keychainService).data(account);
        return true;
    } catch (const KeychainError &) {
        return false;
    }
}

// The result follows the order of allAccounts(), and expected lists must use the same order. The
// passphrase backup never shows up here, because it is kept outside these accounts and has to be
// checked by itself.
QList<Account> itemsPresent(const TestDevice &device)
{
    QList<Account> present;
    for (const auto account : KeychainStore::allAccounts())
        if (hasItem(device, account))
            present << account;
    return present;
}

// What makes up a sign-in, as opposed to the vault key, its owner and the lock setting.
const QList<Account> sessionItems { Account::sessionRefreshToken, Account::sessionUserID,
    Account::sessionEmail };

// Asks the store for the path instead of building it here, so the check follows the store's naming
// of files.
bool hasCacheFile(const TestDevice &device, const QString &userID)
{
    return QFile::exists(*LocalVaultCacheStore(device.cacheDirectory).cacheFilePath(userID));
}

// Writes a cache for a user who never signed in on this device. Its contents don't matter to the
// tests, only whether the file is still there afterwards.
void writeCacheFile(const TestDevice &device, const QString &userID)
{
    LocalVaultCache cache;
    cache.userID = userID;
    cache.account.email = userID + QStringLiteral("@example.com");
    cache.cachedAt = 1'750'000'000;
    LocalVaultCacheStore(device.cacheDirectory).save(cache);
}

// Shown when the server keeps refusing a newly issued token. The address comes from the
// configuration, so the expected text follows it.
QString accountDataMessage()
{
    return QStringLiteral(
               "Kivo couldn't open your account data. Sign out and sign in again. If that doesn't help, "
               "write to ")
        + KivoConfiguration::supportEmail() + QStringLiteral(".");
}

// Expected only when the account is gone and there were no codes to keep; otherwise the
// removed-account screen takes its place.
QString accountGoneMessage()
{
    return QStringLiteral(
               "This Kivo account no longer exists or has been disabled, so Kivo removed it from this "
               "computer. If you think that's a mistake, write to ")
        + KivoConfiguration::supportEmail() + QStringLiteral(".");
}

} // namespace

// The tests share one backend process but not their data: each opens its own account and device,
// so an account deleted or revoked in one test doesn't reach the next.
class TestSessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void revokedSignInKeepsTheVault();
    void sessionEndDuringTheStartupCheckWithoutCache();
    void accountRemoval_data();
    void accountRemoval();
    void refusedTokenElsewhere_data();
    void refusedTokenElsewhere();
    void signOutRemovesItsGradeOfData_data();
    void signOutRemovesItsGradeOfData();
    void accountDeletion();
    void failedAccountDeletionChangesNothing();

private:
    // A device showing a new account's vault; with two entries unless `empty`.
    OpenVault readyDevice(bool empty = false);

    // Started once in initTestCase and used by all the tests. Failures queued on it with failNext
    // stay there until they are used up, so a test has to consume the ones it asks for.
    BackendProcess m_backend;
};

void TestSessionEnd::initTestCase()
{
    // If the backend doesn't start, Qt Test skips the remaining tests, and this text is the only
    // hint at the reason.
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
}

OpenVault TestSessionEnd::readyDevice(bool empty)
{
    if (empty)
        return openVault(m_backend, {}, {});
    return openVault(m_backend,
        { entry(QStringLiteral("a"), QStringLiteral("alice")),
            entry(QStringLiteral("b"), QStringLiteral("bob")) },
        QStringLiteral("r1"));
}

void TestSessionEnd::revokedSignInKeepsTheVault()
{
    // The reference below points into this object, so it has to stay alive for as long as the
    // state is used.
    auto ready = readyDevice();
    AppState &state = *ready.state;
    QVERIFY(m_backend.revokeUser(ready.userID()));
    state.setCachedIDToken(std::nullopt); // the next call needs a new token

    // Needs a new ID token, which the server refuses for the revoked user. That is where the end
    // of the session is noticed.
    awaitTask(state.refreshAccount());
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
    // The expired fields take over from the session: the email says whose sign-in has to be
    // renewed, while currentSession is empty. No error is shown, because the vault stays usable.
    QCOMPARE(state.sessionExpiredEmail(), ready.email());
    QCOMPARE(state.expiredSessionUserID(), ready.userID());
    QCOMPARE(state.currentSession(), std::nullopt);
    QCOMPARE(state.errorMessage(), std::nullopt);
    // Without a session there is nothing to ask the server with, so the polling must have stopped.
    QVERIFY(!state.providersPollingTask());
    // The three session items are gone, but the key and its owner remain. Without them the cached
    // vault could not be opened after a restart.
    QCOMPARE(itemsPresent(*ready.device),
        (QList<Account> { Account::vaultKey, Account::vaultKeyOwner, Account::localLockEnabled }));
    QVERIFY(hasCacheFile(*ready.device, ready.userID()));

    // After a restart the same vault opens read-only.
    ready.state.reset();
    // The old state is destroyed first, so the new one has only the keyring and the cache file to
    // work from.
    auto relaunched = launch(*ready.device);
    QCOMPARE(relaunched->phase(), Phase::vaultReady);
    // The session's email item was deleted, so the address has to come from other data on the
    // device.
    QCOMPARE(relaunched->sessionExpiredEmail(), ready.email());
    QCOMPARE(providerIDs(relaunched->providers()), (QStringList { "a", "b" }));

    // Signing in again as the same user resumes it without hiding it.
    QSignalSpy phases(relaunched.get(), &AppState::phaseChanged);
    awaitTask(relaunched->signIn(ready.email(), password));
    QCOMPARE(relaunched->errorMessage(), std::nullopt);
    QCOMPARE(relaunched->phase(), Phase::vaultReady);
    // Counts changes instead of comparing the end state: a short detour through another phase
    // would end in vaultReady too, but hide the codes for a moment.
    QCOMPARE(phases.count(), 0);
    QCOMPARE(relaunched->sessionExpiredEmail(), std::nullopt);
    QCOMPARE(relaunched->currentSession()->userID, ready.userID());
    // A renewed sign-in has to bring the polling back as well.
    QVERIFY(relaunched->providersPollingTask());
}

void TestSessionEnd::sessionEndDuringTheStartupCheckWithoutCache()
{
    const PreparedAccount prepared = prepareAccount(m_backend);
    auto device = makeDevice(m_backend);
    // Writes the sign-in straight to the keyring. The device then looks signed in but has never
    // opened the vault, so no cache file exists.
    LocalSessionStore(KeychainStore(device->keychainService))
        .save({ prepared.account.localId, prepared.account.email, prepared.account.refreshToken });
    // Revoked before the launch, so the startup check is the first to find out.
    QVERIFY(m_backend.revokeUser(prepared.account.localId));

    auto state = launch(*device);
    // With no cached vault to fall back on, the expired sign-in leads to the sign-in screen and
    // not to a read-only vault.
    QCOMPARE(state->phase(), Phase::signedOut);
    // Reported as an ordinary error. The startup error stays empty, because the check did get its
    // answer.
    QCOMPARE(state->errorMessage(), QStringLiteral("Your session has ended. Sign in again to continue."));
    QCOMPARE(state->startupErrorMessage(), std::nullopt);
    for (const auto account : sessionItems)
        QVERIFY(!hasItem(*device, account));
}

// The two ways of losing an account must look the same to the user. What changes the result is
// whether there are codes left to save.
void TestSessionEnd::accountRemoval_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withEntries");
    QTest::newRow("deleted, entries shown") << "deleted" << true;
    QTest::newRow("disabled, entries shown") << "disabled" << true;
    QTest::newRow("deleted, empty vault and no cache file") << "deleted" << false;
}

void TestSessionEnd::accountRemoval()
{
    QFETCH(QString, how);
    QFETCH(bool, withEntries);
    auto ready = readyDevice(!withEntries);
    AppState &state = *ready.state;
    // The empty vault's file is removed too, so nothing on the device could still be worth
    // keeping.
    if (!withEntries)
        QVERIFY(QFile::remove(*state.vaultCacheStore().cacheFilePath(ready.userID())));
    // Set so that the check below means something: once the account is removed, the lock must no
    // longer stand between the user and the codes to export.
    state.setIsLocalVaultUnlockRequired(true);
    QVERIFY(how == QLatin1String("deleted") ? m_backend.deleteUser(ready.userID())
                                            : m_backend.disableUser(ready.userID()));
    // Without a cached token the refresh has to ask for a new one, and the answer to that tells
    // that the account is gone.
    state.setCachedIDToken(std::nullopt);

    awaitTask(state.refreshAccount());
    if (withEntries) {
        // The codes stay behind the removed-account screen until the user removes them.
        QCOMPARE(state.phase(), Phase::vaultReady);
        QCOMPARE(state.removedAccountEmail(), ready.email());
        QCOMPARE(state.removedAccountUserID(), ready.userID());
        QVERIFY(!state.isLocalVaultUnlockRequired());
        QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
        QCOMPARE(state.currentSession(), std::nullopt);
        QCOMPARE(state.errorMessage(), std::nullopt);
        // The same items remain as after an expired sign-in: the key is still needed to show and
        // export the codes.
        QCOMPARE(itemsPresent(*ready.device),
            (QList<Account> { Account::vaultKey, Account::vaultKeyOwner, Account::localLockEnabled }));
        QVERIFY(hasCacheFile(*ready.device, ready.userID()));
        QCOMPARE(AppState::accountRemovedExplanation(),
            QStringLiteral(
                "It was deleted or disabled. Your codes are still on this computer. Export your keys to "
                "keep them, for example in another authenticator app, then remove them from this "
                "computer. Questions? Write to ")
                + KivoConfiguration::supportEmail() + QStringLiteral("."));

        // The removed-account screen uses the normal sign-out to clear the device. From here on
        // the state must match the one an empty vault reaches by itself.
        state.signOut(); // "remove everything"
        QCOMPARE(state.removedAccountEmail(), std::nullopt);
    } else {
        // With nothing to export, the device is cleared at once and only this message explains
        // why.
        QCOMPARE(state.errorMessage(), accountGoneMessage());
    }
    // Both branches meet here: no codes, no cache file, and just the lock setting left in the
    // keyring.
    QCOMPARE(state.phase(), Phase::signedOut);
    QVERIFY(state.providers().isEmpty());
    QCOMPARE(itemsPresent(*ready.device), QList<Account> { Account::localLockEnabled });
    QVERIFY(!hasCacheFile(*ready.device, ready.userID()));
}

// The two checks are separate ways into the same handling, so each event is tried through both and
// has to end alike.
void TestSessionEnd::refusedTokenElsewhere_data()
{
    QTest::addColumn<QString>("elsewhere"); // what happened while this computer held a valid ID token
    QTest::addColumn<QString>("check"); // "coming back" (the activation's sync check) or "refresh"
    QTest::addColumn<QString>("outcome"); // "removed", "ended", "unchanged" or "message"
    QTest::newRow("account deleted, coming back") << "deleted"
                                                  << "coming back"
                                                  << "removed";
    QTest::newRow("account deleted, refresh") << "deleted"
                                              << "refresh"
                                              << "removed";
    QTest::newRow("signed out everywhere, coming back") << "revoked"
                                                        << "coming back"
                                                        << "ended";
    QTest::newRow("signed out everywhere, refresh") << "revoked"
                                                    << "refresh"
                                                    << "ended";
    // One refusal is repaired unseen: a new token is fetched, the request is repeated, and the
    // user notices nothing.
    QTest::newRow("refused once, coming back") << "refused once"
                                               << "coming back"
                                               << "unchanged";
    QTest::newRow("refused once, refresh") << "refused once"
                                           << "refresh"
                                           << "unchanged";
    // The account is fine and a new token is issued, but that one is refused as well. Trying on
    // would not help, so an error appears while the session stays.
    QTest::newRow("refused twice, coming back") << "refused twice"
                                                << "coming back"
                                                << "message";
    QTest::newRow("refused twice, refresh") << "refused twice"
                                            << "refresh"
                                            << "message";
    // A 401 without a body has to be understood as a refused token from the HTTP status alone.
    QTest::newRow("bare 401 twice, refresh") << "bare 401 twice"
                                             << "refresh"
                                             << "message";
}

// Computer B still holds an ID token the server no longer takes: a refused
// token is no lost connection, so B never shows itself offline; a new token
// tells at once what happened.
void TestSessionEnd::refusedTokenElsewhere()
{
    QFETCH(QString, elsewhere);
    QFETCH(QString, check);
    QFETCH(QString, outcome);
    // Computer A provides the account and its two entries, and in the deletion rows it also
    // deletes the account.
    auto computerA = readyDevice();
    auto deviceB = makeDevice(m_backend, QStringLiteral("computer B"));
    auto stateB = launch(*deviceB);
    signInHoldingKey(*stateB, computerA.prepared);
    // Lets events still waiting from the sign-in run before the test prepares its failures.
    drainEvents();
    AppState &state = *stateB;
    QCOMPARE(state.phase(), Phase::vaultReady);
    // The case depends on this token. Without it, B would ask for a new one straight away and
    // never present the refused one.
    QVERIFY(state.cachedIDToken().has_value());

    // The queued failures apply only to GET requests for this user's document, so the request for
    // a new token still goes through.
    const QString userPath = m_backend.documentUrlPath(QStringLiteral("users/") + computerA.userID());
    const QByteArray unauthenticated(R"({"error":{"code":401,"status":"UNAUTHENTICATED","message":"no"}})");
    // The number passed to failNext decides the row: 1 refuses the first read and lets the repeat
    // through, 2 refuses the repeat as well. Deletion and revocation queue nothing, since the
    // backend then refuses the token by itself.
    if (elsewhere == QLatin1String("deleted"))
        QVERIFY(awaitTask(computerA.state->deleteAccount()));
    else if (elsewhere == QLatin1String("revoked"))
        QVERIFY(m_backend.revokeUser(computerA.userID()));
    else if (elsewhere == QLatin1String("refused once"))
        QVERIFY(m_backend.failNext(userPath, 401, unauthenticated, 1, QStringLiteral("GET")));
    else if (elsewhere == QLatin1String("refused twice"))
        QVERIFY(m_backend.failNext(userPath, 401, unauthenticated, 2, QStringLiteral("GET")));
    else
        QVERIFY(m_backend.failNext(userPath, 401, QByteArray(), 2, QStringLiteral("GET")));

    // Attached before the check, so that even a brief switch to offline and back is counted.
    QSignalSpy offline(&state, &AppState::isOfflineChanged);
    // refreshIfStale does nothing while the last check is recent. Moving the device's clock one
    // second past the throttle makes it check without any waiting.
    if (check == QLatin1String("coming back")) {
        *deviceB->wallClockOffset += AppState::syncCheckThrottle + 1;
        awaitTask(state.refreshIfStale());
    } else {
        awaitTask(state.refreshAccount());
    }
    QCOMPARE(offline.count(), 0);
    QVERIFY(!state.isOffline());
    // Holds for all the outcomes: the codes stay visible even when the account or the sign-in is
    // gone.
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(providerIDs(state.providers()), (QStringList { "a", "b" }));
    // At most one of the next three values is set. It names the outcome, and all three stay empty
    // when nothing changed.
    QCOMPARE(state.removedAccountEmail(),
        outcome == QLatin1String("removed") ? std::optional(computerA.email()) : std::nullopt);
    QCOMPARE(state.sessionExpiredEmail(),
        outcome == QLatin1String("ended") ? std::optional(computerA.email()) : std::nullopt);
    QCOMPARE(state.errorMessage(),
        outcome == QLatin1String("message") ? std::optional(accountDataMessage()) : std::nullopt);
    // A lasting refusal alone does not end the session. That takes an answer saying that the
    // sign-in or the account is gone.
    const bool signedIn = outcome == QLatin1String("unchanged") || outcome == QLatin1String("message");
    QCOMPARE(state.currentSession().has_value(), signedIn);
}

// Signing out must leave the same state behind from each of these starting points.
void TestSessionEnd::signOutRemovesItsGradeOfData_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("signed in") << "signed in";
    QTest::newRow("sign-in expired") << "expired";
    QTest::newRow("account removed") << "removed";
}

void TestSessionEnd::signOutRemovesItsGradeOfData()
{
    QFETCH(QString, situation);
    auto ready = readyDevice();
    AppState &state = *ready.state;
    TestDevice &device = *ready.device;
    // Turns the lock on so that its stored value can be compared after the sign-out.
    LocalVaultProtectionStore(device.settings, KeychainStore(device.keychainService)).setEnabled(true);
    QVERIFY(state.saveRecoveryPassphraseToICloud({ ready.userID(), ready.email(), passphrase }));
    // The session can't simply be cleared here. The state has to learn from the server that it
    // ended, so that its expired or removed fields are filled as in real use.
    if (situation != QLatin1String("signed in")) {
        QVERIFY(situation == QLatin1String("expired") ? m_backend.revokeUser(ready.userID())
                                                      : m_backend.deleteUser(ready.userID()));
        state.setCachedIDToken(std::nullopt);
        awaitTask(state.refreshAccount());
        QCOMPARE(state.currentSession(), std::nullopt);
    }
    // The key's owner item now names a third user; a fourth user's file belongs to no one here.
    KeychainStore(device.keychainService).setString(QStringLiteral("owner-d"), Account::vaultKeyOwner);
    // This user is known to the device only through the key's owner item. Sign-out has to read
    // that name before it deletes the item, or the file would stay behind.
    writeCacheFile(device, QStringLiteral("owner-d"));
    writeCacheFile(device, QStringLiteral("stranger-z"));
    // Gives sign-out something to clear in each of these fields. Left empty, they would pass the
    // checks below without proving anything.
    state.setSearchText(QStringLiteral("ali"));
    state.setErrorMessage(QStringLiteral("An earlier failure."));
    state.setInfoMessage(QStringLiteral("An earlier note."));
    state.setPendingRecoveryPhraseBackup(
        RecoveryPhraseBackupPrompt { ready.userID(), ready.email(), passphrase });
    // The warning is the same in all three situations, because codes are still on the device in
    // each of them.
    QCOMPARE(state.signOutWarningText(),
        QStringLiteral(
            "This removes your codes and keys from this computer. To get back in, you need your recovery "
            "passphrase or another device that's signed in to Kivo. If you're not sure you have one, "
            "export your keys first."));

    state.signOut();
    QCOMPARE(state.phase(), Phase::signedOut);
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), std::nullopt);
    QVERIFY(state.searchText().isEmpty());
    QVERIFY(state.providers().isEmpty());
    QCOMPARE(state.account(), std::nullopt);
    QCOMPARE(state.currentSession(), std::nullopt);
    QCOMPARE(state.sessionExpiredEmail(), std::nullopt);
    QCOMPARE(state.removedAccountEmail(), std::nullopt);
    QCOMPARE(state.pendingRecoveryPhraseBackup(), std::nullopt);
    QCOMPARE(state.lastSyncCheckAt(), std::nullopt);
    // The key held in memory has to go too; deleting only the keyring item would leave it usable
    // until the program ends.
    QCOMPARE(state.cachedVaultKey(), std::nullopt);
    // Session and key items go; the lock setting and the passphrase backup stay.
    QCOMPARE(itemsPresent(device), QList<Account> { Account::localLockEnabled });
    // The value is compared as well, since an item that is present but reset would switch the lock
    // off.
    QCOMPARE(KeychainStore(device.keychainService).string(Account::localLockEnabled), QStringLiteral("1"));
    // The backup outlives the sign-out so that it can be restored when the same user signs in
    // again.
    QCOMPARE(state.recoveryPhraseBackupStore().synchronizableString(
                 AppState::recoveryBackupAccountName(ready.userID())),
        passphrase);
    // The files of every user it knows of, and only those.
    QVERIFY(!hasCacheFile(device, ready.userID()));
    QVERIFY(!hasCacheFile(device, QStringLiteral("owner-d")));
    QVERIFY(hasCacheFile(device, QStringLiteral("stranger-z")));

    // The text depends on the state: with the codes already gone, it describes how to get back in
    // and no longer warns of a loss.
    QCOMPARE(state.signOutWarningText(),
        QStringLiteral(
            "To use Kivo on this computer again, you'll sign in and unlock your vault with your recovery "
            "passphrase or another device that's signed in to Kivo."));

    // With a message, the message stands.
    state.signOut(QStringLiteral("Signed out for a reason."));
    QCOMPARE(state.errorMessage(), QStringLiteral("Signed out for a reason."));
}

void TestSessionEnd::accountDeletion()
{
    auto ready = readyDevice();
    AppState &state = *ready.state;
    TestDevice &device = *ready.device;
    QVERIFY(state.saveRecoveryPassphraseToICloud({ ready.userID(), ready.email(), passphrase }));
    // Saved for a second user, to show that the deletion removes only the backup of the account
    // being deleted.
    QVERIFY(state.saveRecoveryPassphraseToICloud({ QStringLiteral("another-user"), QString(), passphrase }));
    state.setErrorMessage(QStringLiteral("An earlier failure."));

    // Returns true only when the deletion went through; the failure test below gets false from the
    // same call.
    QVERIFY(awaitTask(state.deleteAccount()));
    QCOMPARE(state.phase(), Phase::signedOut);
    QCOMPARE(state.infoMessage(), QStringLiteral("Your Kivo account and all synced data were deleted."));
    QCOMPARE(state.errorMessage(), std::nullopt);
    QVERIFY(!state.isBusy());
    // Asks the backend itself, so a deletion that cleared only this computer would fail here.
    QVERIFY(!m_backend.accountData(ready.userID()).value(QStringLiteral("userExists")).toBool());
    // Sign-out's grade, and this user's passphrase backup too.
    QCOMPARE(itemsPresent(device), QList<Account> { Account::localLockEnabled });
    QVERIFY(!hasCacheFile(device, ready.userID()));
    // A missing backup is signalled by an exception. This is where deletion goes further than
    // sign-out, which keeps the backup.
    QVERIFY_THROWS_EXCEPTION(KeychainError,
        state.recoveryPhraseBackupStore().synchronizableString(
            AppState::recoveryBackupAccountName(ready.userID())));
    QCOMPARE(state.recoveryPhraseBackupStore().synchronizableString(
                 AppState::recoveryBackupAccountName(QStringLiteral("another-user"))),
        passphrase);
}

void TestSessionEnd::failedAccountDeletionChangesNothing()
{
    auto ready = readyDevice();
    AppState &state = *ready.state;
    // Fails the next call to a path containing /functions/, so the deletion never takes place on
    // the server.
    QVERIFY(m_backend.failNext(QStringLiteral("/functions/"), 503, R"({"error":{"status":"UNAVAILABLE"}})"));
    QVERIFY(!awaitTask(state.deleteAccount()));
    // The UNAVAILABLE reply has no message of its own, and the user sees the text for a busy
    // server.
    QCOMPARE(state.errorMessage(), QStringLiteral("Kivo's server is busy right now. Try again in a moment."));
    QCOMPARE(state.phase(), Phase::vaultReady);
    QCOMPARE(state.currentSession()->userID, ready.userID());
    QVERIFY(m_backend.accountData(ready.userID()).value(QStringLiteral("userExists")).toBool());
    // The cache file and the refresh token are still there, so local data must not be cleared
    // before the server has confirmed the deletion.
    QVERIFY(hasCacheFile(*ready.device, ready.userID()));
    QVERIFY(hasItem(*ready.device, Account::sessionRefreshToken));

    // Without a session there is nothing to delete.
    state.signOut();
    // Here the refusal comes from the missing session. The queued failure was used up by the first
    // attempt, and the different message tells the two cases apart.
    QVERIFY(!awaitTask(state.deleteAccount()));
    QCOMPARE(state.errorMessage(), QStringLiteral("You're signed out. Sign in to continue."));
}

QTEST_GUILESS_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
