/*
 * Checks when visibility and key reports reach their owner, and how often. Simulated windows feed
 * the reporter plain flags, so a case is a string of step words in and a string of letters out,
 * both held in one table row. Two further cases look at the very first report and at swapped
 * handlers, which such strings can't express. The last case puts the QML item into a real
 * QQuickWindow, where changes arrive through the event loop.
 */
#include "Kivo/qml/WindowActivityObserver.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A window whose three properties the test sets.
struct SimulatedWindow : ObservedWindow
{
    // Together these defaults make a visible window. Flipping one of them, as "hide", "minimise"
    // and "cover" do, is enough for it to count as hidden.
    bool shown = true;
    bool minimised = false;
    bool exposed = true;
    bool isShown() const override { return shown; }
    bool isMinimised() const override { return minimised; }
    bool isExposed() const override { return exposed; }
};

// Runs `steps` (space-separated) against a reporter and returns what it told
// its owner: "T"/"F" for a visibility report, "K" for becoming key.
//   enter / enter2   the observer reaches window 1 / window 2
//   leave            the observer leaves its window
//   hide show minimise restore cover uncover   change window 1 and notify
//   close key dismantle
QString run(const QString &steps)
{
    // The reporter is handed the addresses of these windows and reads them again on later steps,
    // so they are declared before it and outlive it.
    SimulatedWindow first;
    SimulatedWindow second;
    WindowActivityReporter reporter;
    QStringList reports;
    reporter.setHandlers([&](bool visible) { reports << (visible ? "T" : "F"); }, [&] { reports << "K"; });
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        if (step == "enter")
            reporter.moveToWindow(&first);
        else if (step == "enter2")
            reporter.moveToWindow(&second);
        else if (step == "leave")
            reporter.moveToWindow(nullptr);
        else if (step == "close") {
            // The flag drops first, so the window already reads as not shown when the reporter
            // hears of the closing.
            first.shown = false;
            reporter.windowClosed();
        } else if (step == "key")
            reporter.becameKey();
        else if (step == "dismantle")
            reporter.dismantle();
        else {
            // These words change the first window only, even after "enter2". For "restore" the
            // comparison gives false, which clears the minimised flag.
            if (step == "hide" || step == "show")
                first.shown = step == "show";
            else if (step == "minimise" || step == "restore")
                first.minimised = step == "minimise";
            else if (step == "cover" || step == "uncover")
                first.exposed = step == "uncover";
            else
                qFatal("unknown step %s", qPrintable(step));
            reporter.visibilityMayHaveChanged();
        }
    }
    return reports.join(u' ');
}

} // namespace

class TestWindowActivityObserver : public QObject
{
    Q_OBJECT

private slots:
    void eventSequences_data();
    void eventSequences();
    void hiddenWindowReportsHiddenFirst();
    void replacedHandlersServeTheNextEvent();
    void followsARealWindow();
};

void TestWindowActivityObserver::eventSequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("reports");
    // Entering gives T; "uncover" sets exposed to the true it already was, so the notification
    // brings no second T.
    QTest::newRow("shown window reports once") << "enter uncover"
                                               << "T";
    QTest::newRow("minimise and restore") << "enter minimise restore"
                                          << "T F T";
    QTest::newRow("covered while shown") << "enter cover"
                                         << "T F";
    // "cover" gives F. "restore" clears minimised, but exposed is still false, so the window stays
    // hidden and nothing follows the F.
    QTest::newRow("restored but still covered") << "enter cover minimise restore"
                                                << "T F";
    QTest::newRow("close once, then leaving says nothing") << "enter close leave"
                                                           << "T F";
    // The state has been hidden since "close", yet dismantling sends a second F: it is exempt from
    // the rule that only changes are reported.
    QTest::newRow("dismantling always reports hidden") << "enter close leave dismantle"
                                                       << "T F F";
    QTest::newRow("key while visible") << "enter key key"
                                       << "T K K";
    QTest::newRow("key after hidden reports visible first") << "enter hide show key"
                                                            << "T F T K";
    // The second T is due to "restore", as the row without a key step shows; "key" adds only the
    // K.
    QTest::newRow("key after minimised: visible before key") << "enter minimise restore key"
                                                             << "T F T K";
    QTest::newRow("second window: only a change is reported") << "enter enter2"
                                                              << "T";
    // Nothing has been reported before this step, so hidden is news too.
    QTest::newRow("no window counts as hidden") << "leave"
                                                << "F";
    QTest::newRow("leaving twice reports once") << "enter leave leave"
                                                << "T F";
    QTest::newRow("hide then close reports once") << "enter hide close"
                                                  << "T F";
}

void TestWindowActivityObserver::eventSequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, reports);
    QCOMPARE(run(steps), reports);
}

void TestWindowActivityObserver::hiddenWindowReportsHiddenFirst()
{
    SimulatedWindow window;
    window.shown = false;
    WindowActivityReporter reporter;
    QList<bool> reports;
    reporter.setHandlers([&](bool visible) { reports << visible; }, [] {});
    reporter.moveToWindow(&window);
    QCOMPARE(reports, QList<bool> { false });
    // The optional keeps "nothing reported yet" apart from "reported hidden", so a first false
    // still counts as a change.
    QCOMPARE(reporter.lastReported(), std::optional<bool>(false));
}

void TestWindowActivityObserver::replacedHandlersServeTheNextEvent()
{
    SimulatedWindow window;
    WindowActivityReporter reporter;
    QStringList first;
    QStringList second;
    reporter.setHandlers([&](bool) { first << "V"; }, [&] { first << "K"; });
    reporter.moveToWindow(&window);
    reporter.setHandlers([&](bool) { second << "V"; }, [&] { second << "K"; });
    // Setting handlers doesn't replay the current state to the new pair; they hear only of later
    // events.
    QVERIFY(second.isEmpty());
    reporter.becameKey();
    QCOMPARE(first, QStringList { "V" });
    QCOMPARE(second, QStringList { "K" });
}

// The item in a real window: shown, hidden, minimised, and out of its window.
void TestWindowActivityObserver::followsARealWindow()
{
    QQuickWindow window;
    window.resize(200, 200);
    auto *observer = new WindowActivityObserver;
    // The spy is connected before the item gets a parent, because the first report is sent during
    // setParentItem.
    QSignalSpy visibility(observer, &WindowActivityObserver::visibilityChange);
    observer->setParentItem(window.contentItem());
    QCOMPARE(visibility.count(), 1);
    // takeFirst empties the spy, so each later count of 1 means exactly one new signal since the
    // previous check.
    QCOMPARE(visibility.takeFirst().at(0).toBool(), false);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(visibility.count(), 1);
    QCOMPARE(visibility.takeFirst().at(0).toBool(), true);

    window.setWindowState(Qt::WindowMinimized);
    QTRY_COMPARE(visibility.count(), 1);
    QCOMPARE(visibility.takeFirst().at(0).toBool(), false);
    window.setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(visibility.count(), 1);
    QCOMPARE(visibility.takeFirst().at(0).toBool(), true);

    // Leaving the window is reported within the call itself, so no waiting is needed here.
    observer->setParentItem(nullptr);
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(visibility.takeFirst().at(0).toBool(), false);
    // setParentItem sets the visual parent, not the QObject owner, so the item is deleted by hand.
    delete observer;
}

QTEST_MAIN(TestWindowActivityObserver)
#include "tst_windowactivityobserver.moc"
