/*
 * Checks the adapter against PAM service files the tests write themselves and a password status
 * they inject, so neither the real account nor the system's PAM setup decides a result. The first
 * two table-driven tests cover what the adapter reports before a check and what a check returns.
 * The others pass a scripted prompt through the adapter and filter a list of providers.
 */
#include "Kivo/platform/LinuxPlatformAdapter.h"
#include "tests/Kivo/support/PamTestSupport.h"

#include <QtTest>

// Lets the enum travel through a test data column: addColumn and QFETCH find a column's type
// through Qt's meta-type system.
Q_DECLARE_METATYPE(AccountPasswordStatus)

class TestLinuxPlatformAdapter : public QObject
{
    Q_OBJECT

private slots:
    void passwordStatusDecidesWhetherTheLockIsPossible_data();
    void passwordStatusDecidesWhetherTheLockIsPossible();
    void checksThroughPam_data();
    void checksThroughPam();
    void registeredPromptIsAsked();
    void entriesShownOnThisDevice();
};

namespace {

// The status is captured by value, so the returned source stays valid after this call and gives
// the same answer however often the adapter asks.
LinuxPlatformAdapter::PasswordStatusSource fixedStatus(AccountPasswordStatus status)
{
    return [status] { return status; };
}

} // namespace

void TestLinuxPlatformAdapter::passwordStatusDecidesWhetherTheLockIsPossible_data()
{
    QTest::addColumn<AccountPasswordStatus>("status");
    QTest::addColumn<bool>("serviceExists");
    QTest::addColumn<bool>("passcodeMissing");
    QTest::addColumn<bool>("canAuthenticate");
    using S = AccountPasswordStatus;

    QTest::newRow("password set") << S::usable << true << false << true;
    QTest::newRow("no password") << S::none << true << true << false;
    QTest::newRow("password locked") << S::locked << true << true << false;
    // A probe that cannot tell never switches the lock off; PAM decides.
    QTest::newRow("status unknown") << S::unknown << true << false << true;
    // Only the missing service differs from the first row. The password still counts as present
    // while authentication is impossible, so the two answers must not be derived from each other.
    QTest::newRow("PAM cannot start") << S::usable << false << false << false;
}

void TestLinuxPlatformAdapter::passwordStatusDecidesWhetherTheLockIsPossible()
{
    QFETCH(AccountPasswordStatus, status);
    QFETCH(bool, serviceExists);
    QFETCH(bool, passcodeMissing);
    QFETCH(bool, canAuthenticate);

    PamServiceDirectory services;
    if (serviceExists)
        services.write(QStringLiteral("kivo-test"), "auth required pam_permit.so\n");
    // The configuration names kivo-test whether or not its file was written; that is how a row
    // gets a service that cannot start.
    LinuxPlatformAdapter adapter(services.configuration(QStringLiteral("kivo-test")), fixedStatus(status));
    QCOMPARE(adapter.isDevicePasscodeMissing(), passcodeMissing);
    QCOMPARE(adapter.canAuthenticate(), canAuthenticate);
}

void TestLinuxPlatformAdapter::checksThroughPam_data()
{
    QTest::addColumn<AccountPasswordStatus>("status");
    QTest::addColumn<QByteArray>("serviceFile");
    QTest::addColumn<CheckOutcome>("expected");
    using S = AccountPasswordStatus;
    const QByteArray permit = "auth required pam_permit.so\n";

    QTest::newRow("permitted") << S::usable << permit << CheckOutcome::confirmed;
    QTest::newRow("denied") << S::usable << QByteArray("auth required pam_deny.so\n") << CheckOutcome::failed;
    // pam_debug returns the code named in its argument. This one means the check could not be
    // made, so it must not be reported as a wrong password.
    QTest::newRow("PAM trouble") << S::usable
                                 << QByteArray("auth required pam_debug.so auth=authinfo_unavail\n")
                                 << CheckOutcome::interrupted;
    // Without a password PAM is not even asked: it might let an empty one through.
    QTest::newRow("no password") << S::none << permit << CheckOutcome::unavailable;
    QTest::newRow("password locked") << S::locked << permit << CheckOutcome::unavailable;
    // Together with the denied row below, this shows that an unknown status leaves the verdict to
    // PAM: the same status gives confirmed with pam_permit and failed with pam_deny.
    QTest::newRow("status unknown") << S::unknown << permit << CheckOutcome::confirmed;
    QTest::newRow("status unknown, denied")
        << S::unknown << QByteArray("auth required pam_deny.so\n") << CheckOutcome::failed;
    // An empty array tells the test to write no file at all, not an empty one.
    QTest::newRow("service missing") << S::usable << QByteArray() << CheckOutcome::unavailable;
}

void TestLinuxPlatformAdapter::checksThroughPam()
{
    QFETCH(AccountPasswordStatus, status);
    QFETCH(QByteArray, serviceFile);
    QFETCH(CheckOutcome, expected);

    PamServiceDirectory services;
    if (!serviceFile.isEmpty())
        services.write(QStringLiteral("kivo-test"), serviceFile);
    LinuxPlatformAdapter adapter(services.configuration(QStringLiteral("kivo-test")), fixedStatus(status));
    QCOMPARE(runCheck(adapter.authenticate(QStringLiteral("unlock your vault"))), expected);
}

void TestLinuxPlatformAdapter::registeredPromptIsAsked()
{
    PamServiceDirectory services;
    services.writePasswordCheck(QStringLiteral("kivo-test"), "hunter2");
    ScriptedPasswordPrompt prompt;
    // One check asks up to three times, so these three wrong answers are all used up by the first
    // check below.
    for (int tries = 0; tries < 3; ++tries)
        prompt.script.push_back(ScriptedPasswordPrompt::answering(QStringLiteral("hunter3")));
    prompt.script.push_back(ScriptedPasswordPrompt::cancelling());
    prompt.script.push_back(ScriptedPasswordPrompt::answering(QStringLiteral("hunter2")));
    LinuxPlatformAdapter adapter(
        services.configuration(QStringLiteral("kivo-test")), fixedStatus(AccountPasswordStatus::usable));
    adapter.setPasswordPrompt(&prompt);

    QCOMPARE(
        runCheck(adapter.authenticate(QStringLiteral("turn on the lock for Kivo"))), CheckOutcome::failed);
    QCOMPARE(
        runCheck(adapter.authenticate(QStringLiteral("turn on the lock for Kivo"))), CheckOutcome::cancelled);
    QCOMPARE(
        runCheck(adapter.authenticate(QStringLiteral("turn on the lock for Kivo"))), CheckOutcome::confirmed);
    // Three wrong answers, one dismissal and one right answer make 3 + 1 + 1 = 5 questions over
    // the three checks.
    QCOMPARE(prompt.asked.size(), 5);
    QCOMPARE(prompt.asked.last()->reason(), QStringLiteral("turn on the lock for Kivo"));
    adapter.setPasswordPrompt(nullptr);
}

void TestLinuxPlatformAdapter::entriesShownOnThisDevice()
{
    auto entry = [](const char *name, bool visible) {
        Provider provider;
        provider.name = QString::fromLatin1(name);
        provider.visibleOnMac = visible;
        return provider;
    };
    // Filtering providers needs no PAM service, so the configuration stays empty.
    LinuxPlatformAdapter adapter({}, fixedStatus(AccountPasswordStatus::usable));
    QVERIFY(adapter.visibleProviders({}).isEmpty());
    const auto shown = adapter.visibleProviders(
        { entry("a", true), entry("b", false), entry("c", true), entry("d", false), entry("e", true) });
    QStringList names;
    for (const auto &provider : shown)
        names << provider.name;
    // Entries with the flag off are dropped and the rest keep their order.
    QCOMPARE(names, (QStringList { "a", "c", "e" }));
}

QTEST_GUILESS_MAIN(TestLinuxPlatformAdapter)
#include "tst_linuxplatformadapter.moc"
