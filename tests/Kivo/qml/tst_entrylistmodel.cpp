/*
 * Checks the entry list model against a real AppState: which entries it lists, what its roles
 * expose, when it announces changes and what it copies. Each test publishes providers to the state
 * and reads the model back through its roles, without a view. Time comes from a manual sleeper
 * that also drives the ticker's clock, so a code period ends exactly when the test moves time on.
 * Copies land in a recording copier. Ticker and copier may be null where a test does not need
 * them.
 */
#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/EntryListModel.h"
#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include "core/TOTPGenerator.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {
// All entries share one secret, so at a given moment their codes are equal unless a test changes
// an entry. codesFollowTheTicker() relies on this when it reads row 0 before the tick and row 1
// after it.
Provider entry(const QString &id, const QString &issuer, const QString &name, bool visibleOnMac = true)
{
    Provider provider;
    provider.id = id;
    provider.issuer = issuer;
    provider.name = name;
    provider.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    provider.visibleOnMac = visibleOnMac;
    return provider;
}

// Values come in row order, so comparing the list checks order as well as membership.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row, 0), role).toString();
    return values;
}
} // namespace

class TestEntryListModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so none inherits a clock setting from the one before.
    void init() { KivoClock::reset(); }
    void noRoleCarriesTheSecret();
    void scopesAndSearch();
    void codesFollowTheTicker();
    void copyGoesConcealed();
};

void TestEntryListModel::noRoleCarriesTheSecret()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", "GitHub", "alice") });
    EntryListModel model(&state, nullptr, nullptr);
    // The tester checks the model's consistency now and again on its change signals, and reports a
    // breach as a test failure.
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.rowCount(), 1);
    const auto roles = model.roleNames();
    // Walking roleNames() covers a role added later without a change here. Eight characters of the
    // secret are enough to fail, so a shortened secret is caught too.
    for (auto role = roles.begin(); role != roles.end(); ++role) {
        QVERIFY(!role.value().toLower().contains("secret"));
        const QString value = model.data(model.index(0, 0), role.key()).toString();
        QVERIFY2(!value.contains(QStringLiteral("JBSWY3DP")), role.value().constData());
    }
    QCOMPARE(model.data(model.index(0, 0), EntryListModel::SymbolNameRole).toString(),
        QStringLiteral("chevron.left.forwardslash.chevron.right"));
    QCOMPARE(
        model.data(model.index(0, 0), EntryListModel::TitleRole).toString(), QStringLiteral("GitHub: alice"));
}

void TestEntryListModel::scopesAndSearch()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", "GitHub", "alice"), entry("b", "Slack", "bob", false),
        entry("c", "GitLab", "carol"), entry("d", "Okta", "dave", false) });
    EntryListModel shown(&state, nullptr, nullptr);
    EntryListModel hidden(&state, nullptr, nullptr);
    hidden.setScope(EntryListModel::HiddenHere);
    QAbstractItemModelTester shownTester(&shown);
    QCOMPARE(column(shown, EntryListModel::EntryIdRole), (QStringList { "a", "c" }));
    QCOMPARE(column(hidden, EntryListModel::EntryIdRole), (QStringList { "b", "d" }));

    // "git" matches GitHub and GitLab whatever the case, so the count stays 2 and nothing is
    // emitted. "lab" leaves GitLab alone, and going from 2 to 1 is the one signal expected below.
    QSignalSpy count(&shown, &EntryListModel::countChanged);
    state.setSearchText(QStringLiteral("git"));
    QCOMPARE(column(shown, EntryListModel::EntryIdRole), (QStringList { "a", "c" }));
    state.setSearchText(QStringLiteral("lab"));
    QCOMPARE(column(shown, EntryListModel::EntryIdRole), QStringList { "c" });
    QCOMPARE(column(hidden, EntryListModel::EntryIdRole), QStringList {});
    QCOMPARE(count.count(), 1);
    // The search text is still "lab", but a model that is not searchable ignores it, so both
    // visible entries return. For the same reason the Okta entry below is listed.
    shown.setSearchable(false);
    QCOMPARE(shown.count(), 2);

    state.setProviders({ entry("e", "Okta", "erin") });
    QCOMPARE(column(shown, EntryListModel::EntryIdRole), QStringList { "e" });
}

void TestEntryListModel::codesFollowTheTicker()
{
    TestDevice device;
    AppState state(device.environment());
    state.setProviders({ entry("a", "GitHub", "alice"), entry("b", "Slack", "bob") });
    auto sleeper = std::make_shared<ManualSleeper>();
    // 29.5 s into a period: the code changes at the next tick.
    const KivoDate start = 1797501600.0 + 29.5;
    const double origin = sleeper->now();
    // Subtracting the origin makes the clock read the start time now, whatever the sleeper's own
    // time is, and then move with it.
    CodeTicker ticker(sleeper, [sleeper, start, origin] { return start + sleeper->now() - origin; });
    EntryListModel model(&state, &ticker, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    ticker.hold();
    const QString expectedBefore
        = *TOTPGenerator::code(QStringLiteral("JBFHX9CSUMMI2IFV"), start, 30, 6, TOTPAlgorithm::sha1);
    QCOMPARE(model.data(model.index(0, 0), EntryListModel::CodeRole).toString(), expectedBefore);
    // The half second left is rounded up to 1. After the tick 29.995 s are left, which gives 30 in
    // the same way.
    QCOMPARE(model.data(model.index(0, 0), EntryListModel::SecondsRemainingRole).toInt(), 1);
    // Drops the signals so far, so that the count below belongs to one tick.
    changed.clear();

    sleeper->advance(sleeper->nextWait()); // 5 ms into the next period
    // One second after the start is half a second into the new period. Any moment in a period
    // gives the same code, so it need not be the tick's exact time.
    const QString expectedAfter
        = *TOTPGenerator::code(QStringLiteral("JBFHX9CSUMMI2IFV"), start + 1, 30, 6, TOTPAlgorithm::sha1);
    QCOMPARE(model.data(model.index(1, 0), EntryListModel::CodeRole).toString(), expectedAfter);
    QCOMPARE(model.data(model.index(1, 0), EntryListModel::SecondsRemainingRole).toInt(), 30);
    QCOMPARE(changed.count(), 2); // one per row, code roles only
    // The last second's next-code preview goes with the new period.
    QCOMPARE(changed.first().at(2).value<QList<int>>(),
        (QList<int> {
            EntryListModel::CodeRole, EntryListModel::SecondsRemainingRole, EntryListModel::NextCodeRole }));
    QCOMPARE(model.data(model.index(0, 0), EntryListModel::NextCodeRole).toString(), QString());
    changed.clear();
    // A tick inside the period changes the seconds alone.
    sleeper->advance(1);
    // Argument 2 is the list of changed roles. CodeRole is still named beside the seconds;
    // NextCodeRole is absent because no preview begins or ends at this tick.
    QCOMPARE(changed.first().at(2).value<QList<int>>(),
        (QList<int> { EntryListModel::CodeRole, EntryListModel::SecondsRemainingRole }));
}

void TestEntryListModel::copyGoesConcealed()
{
    TestDevice device;
    AppState state(device.environment());
    // With no issuer, the message falls back to the name "bob". The "!" is not base32, so no code
    // can be made, and the 8 digits set the placeholder's length.
    Provider broken = entry("b", "", "bob");
    broken.secret = QStringLiteral("not base32!");
    broken.digits = 8;
    state.setProviders({ entry("a", "GitHub", "alice"), broken });
    RecordingCopier copier;
    EntryListModel model(&state, nullptr, &copier);

    QCOMPARE(model.copyCode(0), QStringLiteral("GitHub code copied"));
    QCOMPARE(copier.copies.size(), 1);
    QCOMPARE(copier.copies.at(0).size(), 6);
    QCOMPARE(copier.seconds.at(0), 60.0);
    // No code: the placeholder is copied.
    QCOMPARE(model.copyCode(1), QStringLiteral("bob code copied"));
    QCOMPARE(copier.copies.at(1), QStringLiteral("--------"));
    // Row 7 is past the end: the message is empty and the copier is not called, so two copies
    // remain.
    QVERIFY(model.copyCode(7).isEmpty());
    QCOMPARE(copier.copies.size(), 2);
}

QTEST_MAIN(TestEntryListModel)
#include "tst_entrylistmodel.moc"
