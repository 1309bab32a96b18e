/*
 * Exercises the state object without a server: its starting values, how entries are filtered by
 * search and visibility, when setters announce a change, how a cancelled task ends, and where the
 * lock setting and saved sessions live. Tests build a TestDevice, pass its environment to an
 * AppState, then read values back through getters or count announcements with signal spies. The
 * table-driven tests take their rows from the function of the same name ending in _data, which Qt
 * Test calls first.
 */
#include "Kivo/state/AppState.h"
#include "Kivo/state/AppStateError.h"
#include "Kivo/state/LocalVaultProtectionStore.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// The id is what the tests compare afterwards. The default secret starts with the letters that one
// search row asks for in lower case, so a search that looked into secrets would find every entry.
Provider entry(const QString &id, const QString &name, const QString &issuer, bool visibleOnMac = true,
    const QString &secret = QStringLiteral("JBFHX9CSUMMI2IFV"))
{
    Provider provider;
    provider.id = id;
    provider.name = name;
    provider.issuer = issuer;
    provider.secret = secret;
    provider.visibleOnMac = visibleOnMac;
    return provider;
}
} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    void freshStateHasItsDefaults();
    void readsTheLockSettingOnce();
    void search_data();
    void search();
    void hiddenEntries();
    void comparesBeforePublishing();
    void otherPropertiesNotifyOnEveryAssignment();
    void teardownCancelsSleepingTasks();
    void lockSetting_data();
    void lockSetting();
    void twoDevicesKeepTheirOwnStores();
};

void TestAppState::freshStateHasItsDefaults()
{
    TestDevice device;
    AppState state(device.environment());
    QCOMPARE(state.phase(), AppState::Phase::checkingAccount);
    QCOMPARE(state.account(), std::nullopt);
    QVERIFY(state.providers().isEmpty());
    QVERIFY(state.searchText().isEmpty());
    QCOMPARE(state.errorMessage(), std::nullopt);
    QCOMPARE(state.infoMessage(), std::nullopt);
    QCOMPARE(state.undecryptableEntryCount(), 0);
    QVERIFY(!state.isBusy() && !state.isRefreshingAccount() && !state.isOffline());
    QVERIFY(!state.isLocalVaultProtectionEnabled() && !state.isLocalVaultUnlockRequired());
    QCOMPARE(state.currentSession(), std::nullopt);
    // Reads the same value through Qt's property system, which covers the property declaration as
    // well as the getter.
    QCOMPARE(state.property("phase").value<AppState::Phase>(), AppState::Phase::checkingAccount);
    QVERIFY(state.property("account").isNull());
}

void TestAppState::readsTheLockSettingOnce()
{
    TestDevice device;
    // Has to be written before the state is built, because the state takes over the setting at
    // construction. There is no keychain item yet, so this default decides.
    device.settings->setValue(LocalVaultProtectionStore::enabledDefaultsKey(), true);
    AppState state(device.environment());
    QVERIFY(state.isLocalVaultProtectionEnabled());
    // Changing the store afterwards does not change the published value.
    state.localVaultProtectionStore().setEnabled(false);
    QVERIFY(state.isLocalVaultProtectionEnabled());
}

void TestAppState::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    // A query of nothing but whitespace counts as no query and keeps the whole list.
    QTest::newRow("blanks only") << " \n\t " << QStringList { "1", "2", "3", "4" };
    // Trimmed and compared without case, this becomes "github", which is the issuer of entry 1 and
    // part of the name of entry 2.
    QTest::newRow("mixed case with blanks") << "  GitHub " << QStringList { "1", "2" };
    QTest::newRow("adjacent letters anywhere") << "ub" << QStringList { "1", "2" };
    // Entry 3 is named "bank a": its k and a are separated by a blank, which the comparison must
    // not drop.
    QTest::newRow("not across a blank") << "ka" << QStringList {};
    QTest::newRow("secret is not searched") << "jbswy" << QStringList {};
    // The query spells the accented letter as e plus a combining accent (five code units in all),
    // entry 4 as one character (four). They match only if canonical equivalence is respected.
    QTest::newRow("canonically equivalent") << QString::fromUtf8("cafe\u0301") << QStringList { "4" };
}

void TestAppState::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    TestDevice device;
    AppState state(device.environment());
    const QList<Provider> list { entry("1", "ana", "github"), entry("2", "work github account", ""),
        entry("3", "bank a", "Bank"), entry("4", "me", QString::fromUtf8("caf\u00e9")) };
    state.setSearchText(query);
    QStringList ids;
    // The list is passed in, while the query comes from the state, whose own provider list stays
    // empty here. Comparing ids as a list also pins the order.
    for (const auto &provider : state.filteredProviders(list))
        ids << provider.id;
    QCOMPARE(ids, found);
}

void TestAppState::hiddenEntries()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders(
        { entry("a", "alpha", "", false), entry("b", "beta", "", true), entry("c", "gamma", "", false) });
    // Captures the state by reference, so each call reflects the search text of that moment.
    const auto ids = [&state] {
        QStringList result;
        for (const auto &provider : state.hiddenProviders())
            result << provider.id;
        return result;
    };
    QCOMPARE(ids(), (QStringList { "a", "c" }));
    state.setSearchText("gam");
    QCOMPARE(ids(), QStringList { "c" });
    // The text matches entry b, but b is visible on the Mac; an entry has to be both hidden and
    // matching to be returned.
    state.setSearchText("beta");
    QVERIFY(ids().isEmpty());
}

void TestAppState::comparesBeforePublishing()
{
    TestDevice device;
    AppState state(device.environment());
    QSignalSpy phase(&state, &AppState::phaseChanged);
    QSignalSpy providers(&state, &AppState::providersChanged);
    QSignalSpy account(&state, &AppState::accountChanged);
    QSignalSpy offline(&state, &AppState::isOfflineChanged);
    QSignalSpy expired(&state, &AppState::sessionExpiredEmailChanged);
    QSignalSpy willChange(&state, &AppState::objectWillChange);

    // These four calls assign the values a fresh state already has, so none of them may emit
    // anything.
    state.setPhase(AppState::Phase::checkingAccount);
    state.setAccount(std::nullopt);
    state.setIsOffline(false);
    state.setSessionExpiredEmail(std::nullopt);
    const QList<Provider> list { entry("a", "alpha", "") };
    state.setProviders(list);
    state.setProviders(list);
    QCOMPARE(providers.count(), 1);
    Provider changed = list.first();
    // Same id, one differing flag: lists are compared by content, so this counts as a change.
    changed.isPinned = true;
    state.setProviders({ changed });
    QCOMPARE(providers.count(), 2);
    state.setPhase(AppState::Phase::signedOut);
    state.setPhase(AppState::Phase::signedOut);
    // Two separately built but equal profiles: the second is dropped because accounts are compared
    // by value.
    state.setAccount(AccountProfile("u", "e", false, std::nullopt, std::nullopt));
    state.setAccount(AccountProfile("u", "e", false, std::nullopt, std::nullopt));
    QCOMPARE(phase.count(), 1);
    QCOMPARE(account.count(), 1);
    QCOMPARE(offline.count(), 0);
    QCOMPARE(expired.count(), 0);
    // Two provider changes, one phase change and one account change make 4; the silent assignments
    // add nothing.
    QCOMPARE(willChange.count(), 4);
}

void TestAppState::otherPropertiesNotifyOnEveryAssignment()
{
    TestDevice device;
    AppState state(device.environment());
    QSignalSpy error(&state, &AppState::errorMessageChanged);
    QSignalSpy busy(&state, &AppState::isBusyChanged);
    state.setErrorMessage(QStringLiteral("x"));
    state.setErrorMessage(QStringLiteral("x"));
    // Busy is already false, yet the assignment is announced: these setters do not compare first.
    state.setIsBusy(false);
    QCOMPARE(error.count(), 2);
    QCOMPARE(busy.count(), 1);
}

void TestAppState::teardownCancelsSleepingTasks()
{
    TestDevice device;
    auto state = std::make_unique<AppState>(device.environment());
    // Becomes null when the state is destroyed, so the task can tell without keeping the state
    // alive.
    QPointer<AppState> weak = state.get();
    bool cancelled = false;
    bool actedAfterwards = false;
    // A task holding the state weakly, as the polling and retry tasks do.
    auto polling = AsyncTask::spawn([weak, &cancelled, &actedAfterwards]() -> QCoro::Task<void> {
        try {
            // Cancelling surfaces here as a CancellationError, so the code after the try block is
            // not reached.
            co_await weak->sleep(30);
        } catch (const CancellationError &) {
            cancelled = true;
            co_return;
        }
        if (weak)
            actedAfterwards = true;
    });
    // Lets the task run as far as its sleep, so that the cancellation below hits a sleeping task.
    drainEvents();
    QCOMPARE(device.sleeper->armedCount(), 1);
    polling->cancel(); // what teardown does to the polling handle
    // The state goes away before the task is known to have finished, which the task has to
    // survive.
    state.reset();
    QTRY_VERIFY(polling->isFinished());
    QVERIFY(cancelled);
    QVERIFY(!actedAfterwards);
    QCOMPARE(device.sleeper->armedCount(), 0);
}

void TestAppState::lockSetting_data()
{
    QTest::addColumn<QString>("keychainValue"); // "<none>": no item
    QTest::addColumn<QVariant>("defaultsValue");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("keychainAfter");
    QTest::newRow("item 1") << "1" << QVariant() << true << "1";
    // An existing keychain item wins over the settings default: "0" means off although the default
    // says on.
    QTest::newRow("item 0") << "0" << QVariant(true) << false << "0";
    QTest::newRow("item empty") << "" << QVariant() << false << "";
    // Just "1" means on. Other text counts as off and is left in the keychain unchanged.
    QTest::newRow("item other") << "yes" << QVariant() << false << "yes";
    // Without an item the default decides and is carried into the keychain, as "1" here; in the
    // next row a missing default yields off and "0".
    QTest::newRow("no item, default on") << "<none>" << QVariant(true) << true << "1";
    QTest::newRow("no item, no default") << "<none>" << QVariant() << false << "0";
}

void TestAppState::lockSetting()
{
    QFETCH(QString, keychainValue);
    QFETCH(QVariant, defaultsValue);
    QFETCH(bool, enabled);
    QFETCH(QString, keychainAfter);
    TestDevice device;
    KeychainStore keychain(device.keychainService);
    if (keychainValue != "<none>")
        keychain.setString(keychainValue, KeychainStore::Account::localLockEnabled);
    // An invalid variant stands for a key that was never written, which differs from one stored as
    // false.
    if (defaultsValue.isValid())
        device.settings->setValue(LocalVaultProtectionStore::enabledDefaultsKey(), defaultsValue);
    LocalVaultProtectionStore store(device.settings, keychain);
    QCOMPARE(store.isEnabled(), enabled);
    QCOMPARE(keychain.string(KeychainStore::Account::localLockEnabled), keychainAfter);

    // Flipping the value makes every row a real change. Afterwards the keychain and the settings
    // must agree, and the user's choice must be on record.
    store.setEnabled(!enabled);
    store.recordUserChoice();
    QCOMPARE(keychain.string(KeychainStore::Account::localLockEnabled), enabled ? "0" : "1");
    QCOMPARE(device.settings->value(LocalVaultProtectionStore::enabledDefaultsKey()).toBool(), !enabled);
    QVERIFY(device.settings->value(LocalVaultProtectionStore::userChoiceDefaultsKey()).toBool());
}

void TestAppState::twoDevicesKeepTheirOwnStores()
{
    TestDevice first("first");
    TestDevice second("second");
    AppState one(first.environment());
    AppState two(second.environment());
    one.localSessionStore().save({ "user-1", "ana@example.org", "refresh-1" });
    QCOMPARE(one.localSessionStore().load().userID, QStringLiteral("user-1"));
    // With no saved session, load throws instead of returning an empty one; the vault cache below
    // reports absence as an empty optional.
    QVERIFY_THROWS_EXCEPTION(KeychainError, two.localSessionStore().load());
    LocalVaultCache cache;
    cache.userID = "user-1";
    one.vaultCacheStore().save(cache);
    QVERIFY(one.vaultCacheStore().load("user-1"));
    QCOMPARE(two.vaultCacheStore().load("user-1"), std::nullopt);
}

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
