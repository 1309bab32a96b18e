/*
 * Checks that an account's password status is read from the output of passwd, and that an answer
 * which cannot be read clearly becomes unknown. The parser is tested alone on fixed text for the
 * account alice, and the probe is then run with the real program and with substitutes that fail or
 * print something useless. The last test changes the environment of the whole process; Qt Test
 * runs slots in the order of declaration, so the earlier ones still see the original values.
 */
#include "Kivo/platform/AccountPasswordProbe.h"

#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

// Lets the enumeration be stored in a test data column and fetched again; it has to come before
// its first use there.
Q_DECLARE_METATYPE(AccountPasswordStatus)

class TestAccountPasswordProbe : public QObject
{
    Q_OBJECT

private slots:
    void parsesStatusLines_data();
    void parsesStatusLines();
    void readsTheRunningUsersOwnStatus();
    void unreadableAnswersAreUnknown_data();
    void unreadableAnswersAreUnknown();
    void currentUserComesFromTheAccountDatabase();
};

void TestAccountPasswordProbe::parsesStatusLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<AccountPasswordStatus>("expected");
    using S = AccountPasswordStatus;

    QTest::newRow("password set") << QByteArray("alice P 2025-05-20 0 99999 7 -1\n") << S::usable;
    QTest::newRow("no password") << QByteArray("alice NP 2025-05-20 0 99999 7 -1\n") << S::none;
    QTest::newRow("locked") << QByteArray("alice L 2025-05-20 0 99999 7 -1\n") << S::locked;
    QTest::newRow("old date form") << QByteArray("alice P 05/20/2025 0 99999 7 -1\n") << S::usable;
    QTest::newRow("no trailing newline") << QByteArray("alice NP 2025-05-20 0 99999 7 -1") << S::none;
    QTest::newRow("extra spacing") << QByteArray("  alice \t L  2025-05-20 0 99999 7 -1 \n\n") << S::locked;
    QTest::newRow("other passwd: set")
        << QByteArray("alice PS 2025-05-20 0 99999 7 -1 (Password set, SHA512 crypt.)\n") << S::usable;
    QTest::newRow("other passwd: locked")
        << QByteArray("alice LK 2025-05-20 0 99999 7 -1 (Password locked.)\n") << S::locked;
    QTest::newRow("another account") << QByteArray("bob NP 2025-05-20 0 99999 7 -1\n") << S::unknown;
    // The name has to match in full: "alic" is only the start of "alice", so its NP must not be
    // taken as her status.
    QTest::newRow("name prefix only") << QByteArray("alic NP 2025-05-20 0 99999 7 -1\n") << S::unknown;
    QTest::newRow("lower-case status") << QByteArray("alice np 2025-05-20 0 99999 7 -1\n") << S::unknown;
    QTest::newRow("unknown status") << QByteArray("alice X 2025-05-20 0 99999 7 -1\n") << S::unknown;
    QTest::newRow("name only") << QByteArray("alice\n") << S::unknown;
    QTest::newRow("empty") << QByteArray() << S::unknown;
    QTest::newRow("error text") << QByteArray("passwd: user 'alice' does not exist\n") << S::unknown;
    // Both lines name alice but disagree, and the parser must not settle for the first or the
    // last.
    QTest::newRow("two accounts") << QByteArray(
        "alice P 2025-05-20 0 99999 7 -1\nalice NP 2025-05-20 0 99999 7 -1\n")
                                  << S::unknown;
    // The length is given because the data holds a zero byte. Without it, QByteArray would stop
    // there and keep two of the five bytes.
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00NP", 5) << S::unknown;
}

void TestAccountPasswordProbe::parsesStatusLines()
{
    QFETCH(QByteArray, output);
    QFETCH(AccountPasswordStatus, expected);
    QCOMPARE(AccountPasswordProbe::parse(output, QStringLiteral("alice")), expected);
}

void TestAccountPasswordProbe::readsTheRunningUsersOwnStatus()
{
    if (!QFileInfo(QStringLiteral("/usr/bin/passwd")).isExecutable())
        QSKIP("passwd is not installed");
    AccountPasswordProbe probe;
    QCOMPARE(probe.userName(), AccountPasswordProbe::currentUserName());
    // Whether the account has a password depends on the machine, so the test only rules out
    // unknown.
    QVERIFY(probe.status() != AccountPasswordStatus::unknown);
}

void TestAccountPasswordProbe::unreadableAnswersAreUnknown_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("program");
    const QString self = AccountPasswordProbe::currentUserName();
    QTest::newRow("program missing") << self << QStringLiteral("/nonexistent/passwd");
    QTest::newRow("program fails") << self << QStringLiteral("/bin/false");
    QTest::newRow("program says nothing") << self << QStringLiteral("/bin/true");
    // echo succeeds and prints text, so neither the exit status nor the presence of output may be
    // enough for an answer.
    QTest::newRow("program echoes its arguments") << self << QStringLiteral("/bin/echo");
}

void TestAccountPasswordProbe::unreadableAnswersAreUnknown()
{
    QFETCH(QString, userName);
    QFETCH(QString, program);
    QCOMPARE(AccountPasswordProbe(userName, program).status(), AccountPasswordStatus::unknown);
}

void TestAccountPasswordProbe::currentUserComesFromTheAccountDatabase()
{
    const QString name = AccountPasswordProbe::currentUserName();
    QVERIFY(!name.isEmpty());
    // Set after the first reading, so a name taken from these variables would now differ from it.
    qputenv("USER", "someone-else");
    qputenv("LOGNAME", "someone-else");
    QCOMPARE(AccountPasswordProbe::currentUserName(), name);
    QCOMPARE(AccountPasswordProbe().userName(), name);
}

QTEST_GUILESS_MAIN(TestAccountPasswordProbe)
#include "tst_accountpasswordprobe.moc"
