/*
 * Checks how a launch chooses between three routes from the session's user, the owner of the
 * stored vault key and a callback that says whether a user has a cached vault. resolve_data()
 * lists inputs, the expected route and the users the callback is asked about; resolve() runs each
 * row and records those calls. The cache matters only when an owner exists and the session is
 * either absent or belongs to that same user.
 */
#include "core/LaunchRoute.h"
#include <QTest>

// Lets a LaunchRoute be stored in a QVariant, which the data columns and QFETCH rely on.
Q_DECLARE_METATYPE(LaunchRoute)

char *toString(const LaunchRoute &route)
{
    // The numeric kind is the index, so the names must follow the order of the enum, and a new
    // kind needs an entry here.
    const char *kinds[] = { "cachedVault", "onlineCheck", "welcome" };
    // Qt Test releases this text with delete[], hence the copy made by qstrdup(); the temporary
    // UTF-8 array is gone after the statement.
    return qstrdup(QStringLiteral("%1(%2, expired: %3)")
                       .arg(kinds[int(route.kind())], route.userID(), route.sessionExpired() ? "yes" : "no")
                       .toUtf8()
                       .constData());
}

// Which screen a launch starts on, and which users' cache files it asks about.
class TestLaunchRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        // "-" stands for an absent session or owner.
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QStringList>("cachedUsers");
        QTest::addColumn<LaunchRoute>("expected");
        QTest::addColumn<QStringList>("askedAbout");

        QTest::newRow("own vault cached")
            << "A"
            << "A" << QStringList { "A" } << LaunchRoute::cachedVault("A", false) << QStringList { "A" };
        QTest::newRow("own vault not cached")
            << "A"
            << "A" << QStringList {} << LaunchRoute::onlineCheck("A") << QStringList { "A" };
        // Both users have a cache, yet neither is asked about: the key's owner is not the
        // session's user, so only an online check is left.
        QTest::newRow("vault key of another user")
            << "A"
            << "B" << QStringList { "A", "B" } << LaunchRoute::onlineCheck("A") << QStringList {};
        QTest::newRow("no vault key owner")
            << "A"
            << "-" << QStringList { "A" } << LaunchRoute::onlineCheck("A") << QStringList {};
        // User IDs are compared exactly, so a difference in case makes two users.
        QTest::newRow("owner differs in case") << "user-a"
                                               << "User-A" << QStringList { "user-a", "User-A" }
                                               << LaunchRoute::onlineCheck("user-a") << QStringList {};
        // Without a session the key's owner decides, and the route carries the expired flag so
        // that this case differs from a live session.
        QTest::newRow("ended session with cached vault")
            << "-"
            << "B" << QStringList { "B" } << LaunchRoute::cachedVault("B", true) << QStringList { "B" };
        QTest::newRow("ended session without cached vault")
            << "-"
            << "B" << QStringList {} << LaunchRoute::welcome() << QStringList { "B" };
        // A cached vault exists, but with no owner nothing leads to it and the callback stays
        // unused.
        QTest::newRow("nothing stored")
            << "-"
            << "-" << QStringList { "A" } << LaunchRoute::welcome() << QStringList {};
    }

    void resolve()
    {
        QFETCH(QString, session);
        QFETCH(QString, owner);
        QFETCH(QStringList, cachedUsers);
        QFETCH(LaunchRoute, expected);
        QFETCH(QStringList, askedAbout);
        const auto optional = [](const QString &value) {
            return value == "-" ? std::nullopt : std::optional<QString>(value);
        };
        QStringList asked;
        // The list keeps order and repeats, so asking about another user, or twice about the same
        // one, fails the test even when the route is right.
        const auto hasCachedVault = [&](const QString &userID) {
            asked.append(userID);
            return cachedUsers.contains(userID);
        };
        QCOMPARE(LaunchRoute::resolve(optional(session), optional(owner), hasCachedVault), expected);
        QCOMPARE(asked, askedAbout);
    }

    void routesCompareCaseAndPayload()
    {
        QVERIFY(LaunchRoute::cachedVault("A", false) != LaunchRoute::cachedVault("A", true));
        QVERIFY(LaunchRoute::cachedVault("A", false) != LaunchRoute::cachedVault("B", false));
        QVERIFY(LaunchRoute::cachedVault("A", false) != LaunchRoute::onlineCheck("A"));
        QVERIFY(LaunchRoute::welcome() == LaunchRoute::welcome());
        // A route without a user answers with an empty string.
        QCOMPARE(LaunchRoute::welcome().userID(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLaunchRoute)
#include "tst_launchroute.moc"
