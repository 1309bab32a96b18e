/*
 * Runs the code-change animation on a clock moved by hand and checks what the digits show from
 * tick to tick: random characters, then a one-tick flash of the new digit, then the settled digit.
 * A test usually sets a first code while the scramble is off screen, makes it visible and sets a
 * second code, since a change from nothing or off screen does not animate. Advancing the sleeper
 * lets the shared driver tick and the scramble emit glyphsChanged, where tests record or check the
 * glyphs. Further tests cover unanimated changes, a change midway, leaving the screen and two
 * scrambles on one driver.
 */
#include "Kivo/qml/vault/CodeScramble.h"
#include "Kivo/qml/vault/ScrambleDriver.h"
#include "tests/Kivo/support/ManualSleeper.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <random>

namespace {
// Member order matters here: the driver's initializer reads the sleeper and the generator, so both
// must be declared above it.
struct Fixture
{
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    // The fixed seed makes the scrambled characters the same on each run, so a failure can be
    // repeated.
    std::shared_ptr<std::mt19937> generator = std::make_shared<std::mt19937>(20261217u);
    // The lambda holds its own shared pointer to the generator, so the random source lives as long
    // as the driver's callback. The modulo gives a value from 0 to bound - 1, which needs a bound
    // above zero.
    std::shared_ptr<ScrambleDriver> driver = std::make_shared<ScrambleDriver>(
        sleeper, [generator = generator](int bound) { return int((*generator)() % unsigned(bound)); });
};

// One look at the glyphs each time they change, on the manual clock.
struct Frame
{
    double at;
    // One entry for each shown character, the space included; phases uses the same indexes.
    QStringList characters;
    QString line;
    QList<int> phases;
    bool animating;
};

// The first 42 ms tick at or after `seconds`.
double tickAtOrAfter(double seconds)
{
    // Taking off 1e-9 keeps a time that is already a whole number of ticks from being rounded up
    // to the next one by floating-point error. At 42 ms, 0.725 s is 17.26 ticks, which gives tick
    // 18, or 0.756 s.
    return std::ceil(seconds / ScrambleDriver::tickInterval - 1e-9) * ScrambleDriver::tickInterval;
}
} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot with the same stem.
class TestCodeScramble : public QObject
{
    Q_OBJECT

private slots:
    void groupedCode_data();
    void groupedCode();
    void settlesLeftToRight_data();
    void settlesLeftToRight();
    void changesThatDoNotAnimate_data();
    void changesThatDoNotAnimate();
    void reducedMotionCrossFades();
    void changeMidwayRestartsForTheNewestCode();
    void goingOffScreenStopsWithoutWriting();
    void joiningARunningDriverKeepsItsOwnStart();
    void spacesOnlyHold();
};

void TestCodeScramble::groupedCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("six: 3 + 3") << "123456"
                                << "123 456";
    QTest::newRow("seven: 3 + 4") << "1234567"
                                  << "123 4567";
    QTest::newRow("eight: 4 + 4") << "12345678"
                                  << "1234 5678";
    // Five characters get no space at all, so the split is not simply applied to every length.
    QTest::newRow("five stays whole") << "12345"
                                      << "12345";
    QTest::newRow("the dash placeholder") << "------"
                                          << "--- ---";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("a combined character counts once")
        << QString::fromUtf8("e\u0301bcdef") << QString::fromUtf8("e\u0301bc def");
}

void TestCodeScramble::groupedCode()
{
    QFETCH(QString, code);
    QFETCH(QString, grouped);
    QCOMPARE(CodeScramble::groupedCode(code), grouped);
}

void TestCodeScramble::settlesLeftToRight_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("lastSettle");
    // The last column is the settle time of the last digit. Position 5 at 0.725 s and position 7
    // at 0.895 s imply 0.085 s per digit, starting from 0.3 s.
    QTest::newRow("six digits") << "111111"
                                << "123456" << 0.725;
    QTest::newRow("eight digits") << "11111111"
                                  << "12345678" << 0.895;
}

void TestCodeScramble::settlesLeftToRight()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, lastSettle);
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    scramble.setCode(from);
    scramble.setVisibleOnScreen(true);
    const double start = fixture.sleeper->now();
    QList<Frame> frames;
    // Connected after the first code is in place but before the change, so the recording holds the
    // whole run and nothing from the setup.
    connect(&scramble, &CodeScramble::glyphsChanged, this, [&] {
        frames.append({ fixture.sleeper->now() - start, scramble.characters(), scramble.line(),
            scramble.phaseValues(), scramble.isAnimating() });
    });
    scramble.setCode(to);
    QVERIFY(scramble.isAnimating());
    QVERIFY(fixture.driver->isRunning());
    // Three seconds is far beyond the last settle time, so the run, its final hold and the
    // driver's stop all fall inside this one call.
    fixture.sleeper->advance(3);
    QVERIFY(!scramble.isAnimating());
    QVERIFY(!fixture.driver->isRunning());
    QCOMPARE(scramble.characters().join(QString()), CodeScramble::groupedCode(to));
    QCOMPARE(scramble.line(), CodeScramble::groupedCode(to));
    // The line is the characters of every frame, scrambled ones too.
    for (const Frame &frame : std::as_const(frames))
        QCOMPARE(frame.line, frame.characters.join(QString()));

    const QString grouped = CodeScramble::groupedCode(to);
    const int space = int(grouped.indexOf(QLatin1Char(' ')));
    QSet<QString> scrambledSeen;
    // Counts digits without the space, because the space takes no turn in the settling order. In
    // "123 456" the 4 has index 4 but position 3.
    int position = -1;
    for (qsizetype index = 0; index < grouped.size(); ++index) {
        if (index == space)
            continue;
        ++position;
        const double settleAt = CodeScramble::settleStart + position * CodeScramble::settleStep;
        std::optional<double> flashAt;
        std::optional<double> settledAt;
        for (const Frame &frame : std::as_const(frames)) {
            // The closing frame, sent once the animation is over, is left out here and checked on
            // its own below.
            if (!frame.animating)
                continue;
            // The space between the halves never changes.
            QCOMPARE(frame.characters.at(space), QStringLiteral(" "));
            QCOMPARE(frame.phases.at(space), int(CodeScramble::Settled));
            const int phase = frame.phases.at(index);
            if (phase == CodeScramble::Scrambling) {
                QVERIFY2(frame.at < settleAt, qPrintable(QStringLiteral("scrambling at %1").arg(frame.at)));
                QVERIFY(CodeScramble::scrambleAlphabet().contains(frame.characters.at(index)));
                scrambledSeen.insert(frame.characters.at(index));
            } else if (phase == CodeScramble::Flash) {
                QCOMPARE(frame.characters.at(index), grouped.mid(index, 1));
                // Only the first flashing frame counts, since later frames may repeat the phase
                // when another digit changes.
                if (!flashAt)
                    flashAt = frame.at;
            } else if (flashAt && !settledAt) {
                // Reached when the digit neither scrambles nor flashes; the first such frame after
                // its flash is its settle time.
                settledAt = frame.at;
            }
        }
        QVERIFY(flashAt);
        QVERIFY(settledAt);
        // Locked in on the first tick at or after its time, flashing one tick.
        QVERIFY2(qAbs(*flashAt - tickAtOrAfter(settleAt)) < 1e-6, qPrintable(QString::number(*flashAt)));
        QVERIFY(qAbs(*settledAt - (*flashAt + ScrambleDriver::tickInterval)) < 1e-6);
    }
    // Random characters, not one repeated.
    QVERIFY(scrambledSeen.size() > 5);
    // One more tick after the last glyph settled, then the final hold.
    const double lastFlash = tickAtOrAfter(lastSettle);
    // For six digits the last flash comes at tick 18, the digit settles at tick 19 and the hold is
    // counted from tick 20, which is 0.840 s.
    const double allSettled = lastFlash + 2 * ScrambleDriver::tickInterval;
    QVERIFY(!frames.constLast().animating);
    QVERIFY2(qAbs(frames.constLast().at - (allSettled + CodeScramble::finalHold)) < 1e-6,
        qPrintable(QString::number(frames.constLast().at)));
}

void TestCodeScramble::changesThatDoNotAnimate_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("visibleOnScreen");
    QTest::addColumn<QString>("next");
    // An empty code followed by an empty code: appearing on screen must not start a run by itself.
    QTest::newRow("the first value on appearing") << "" << true << "";
    QTest::newRow("from nothing") << "" << true << "123456";
    QTest::newRow("off screen") << "111111" << false << "123456";
}

void TestCodeScramble::changesThatDoNotAnimate()
{
    QFETCH(QString, first);
    QFETCH(bool, visibleOnScreen);
    QFETCH(QString, next);
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    // Leaves an older code behind first, so the rows with an empty first value also show that
    // clearing the code makes the next one count as coming from nothing.
    scramble.setCode(QStringLiteral("654321"));
    scramble.setCode(first);
    scramble.setVisibleOnScreen(visibleOnScreen);
    QVERIFY(!scramble.isAnimating());
    scramble.setCode(next);
    QVERIFY(!scramble.isAnimating());
    QCOMPARE(fixture.driver->liveCount(), 0);
    QCOMPARE(scramble.characters().join(QString()), CodeScramble::groupedCode(next));
    QCOMPARE(scramble.line(), CodeScramble::groupedCode(next));
}

void TestCodeScramble::reducedMotionCrossFades()
{
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    scramble.setReduceMotion(true);
    scramble.setCode(QStringLiteral("111111"));
    scramble.setVisibleOnScreen(true);
    // The spy starts after the setup, so the count of one below belongs to the single change that
    // follows.
    QSignalSpy fades(&scramble, &CodeScramble::crossFade);
    QList<int> phasesSeen;
    connect(&scramble, &CodeScramble::glyphsChanged, this, [&] { phasesSeen += scramble.phaseValues(); });
    scramble.setCode(QStringLiteral("123456"));
    fixture.sleeper->advance(2);
    QCOMPARE(fades.count(), 1);
    QVERIFY(!phasesSeen.contains(CodeScramble::Scrambling));
    QVERIFY(!fixture.driver->isRunning());
    QCOMPARE(scramble.characters().join(QString()), QStringLiteral("123 456"));
}

void TestCodeScramble::changeMidwayRestartsForTheNewestCode()
{
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    scramble.setCode(QStringLiteral("111111"));
    scramble.setVisibleOnScreen(true);
    scramble.setCode(QStringLiteral("222222"));
    // With digits due from 0.3 s at 0.085 s steps, the first two have flashed by now, at 0.336 s
    // and 0.420 s, and the third would at 0.504 s. The restart therefore has to take back digits
    // that had already locked in.
    fixture.sleeper->advance(0.5);
    const double restart = fixture.sleeper->now();
    scramble.setCode(QStringLiteral("333333"));
    // The restart reuses the scramble's place in the driver; a second entry would tick it twice.
    QCOMPARE(fixture.driver->liveCount(), 1);
    // Every digit scrambles again from the new start, none shows the older code.
    for (const int phase : scramble.phaseValues().mid(0, 3))
        QCOMPARE(phase, int(CodeScramble::Scrambling));
    std::optional<double> firstFlash;
    connect(&scramble, &CodeScramble::glyphsChanged, this, [&] {
        // Whatever has locked in is the newest code's.
        const QStringList characters = scramble.characters();
        const QList<int> phases = scramble.phaseValues();
        for (qsizetype index = 0; index < characters.size(); ++index) {
            // A failed comparison in this lambda leaves just the lambda, but the test is still
            // marked as failed.
            if (phases.at(index) != CodeScramble::Scrambling && characters.at(index) != QStringLiteral(" "))
                QCOMPARE(characters.at(index), QStringLiteral("3"));
        }
        if (!firstFlash && scramble.phaseValues().value(0) == CodeScramble::Flash)
            firstFlash = fixture.sleeper->now() - restart;
    });
    fixture.sleeper->advance(3);
    QVERIFY(firstFlash);
    // Measured from the restart, so a run that kept the first start time would flash too early and
    // fail here.
    QVERIFY(*firstFlash >= CodeScramble::settleStart);
    QCOMPARE(scramble.characters().join(QString()), QStringLiteral("333 333"));
    QVERIFY(!fixture.driver->isRunning());
}

void TestCodeScramble::goingOffScreenStopsWithoutWriting()
{
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    scramble.setCode(QStringLiteral("111111"));
    scramble.setVisibleOnScreen(true);
    scramble.setCode(QStringLiteral("123456"));
    fixture.sleeper->advance(0.2);
    scramble.setVisibleOnScreen(false);
    QVERIFY(!scramble.isAnimating());
    // Created after the scramble has left the screen, so it sees only writes that come later, and
    // there must be none. The new code is nonetheless in place, as the last check shows.
    QSignalSpy writes(&scramble, &CodeScramble::glyphsChanged);
    fixture.sleeper->advance(3);
    QCOMPARE(writes.count(), 0);
    // No wait may stay armed, or the driver would keep waking with nothing to draw.
    QCOMPARE(fixture.sleeper->armedCount(), 0);
    QCOMPARE(scramble.characters().join(QString()), QStringLiteral("123 456"));
}

void TestCodeScramble::joiningARunningDriverKeepsItsOwnStart()
{
    Fixture fixture;
    CodeScramble first(fixture.driver);
    CodeScramble second(fixture.driver);
    for (CodeScramble *scramble : { &first, &second }) {
        scramble->setCode(QStringLiteral("111111"));
        scramble->setVisibleOnScreen(true);
    }
    first.setCode(QStringLiteral("123456"));
    // Puts the second start 0.1 s behind the first, between two ticks of the running driver (0.084
    // s and 0.126 s).
    fixture.sleeper->advance(0.1);
    const double joined = fixture.sleeper->now();
    QSignalSpy firstTick(&second, &CodeScramble::glyphsChanged);
    std::optional<double> secondEnded;
    std::optional<double> firstEnded;
    connect(&first, &CodeScramble::glyphsChanged, this, [&] {
        if (!first.isAnimating() && !firstEnded)
            firstEnded = fixture.sleeper->now();
    });
    connect(&second, &CodeScramble::glyphsChanged, this, [&] {
        if (!second.isAnimating() && !secondEnded)
            secondEnded = fixture.sleeper->now();
    });
    second.setCode(QStringLiteral("654321"));
    // Its first tick comes at once, in the same turn.
    QVERIFY(firstTick.count() >= 2);
    QCOMPARE(fixture.driver->liveCount(), 2);
    fixture.sleeper->advance(3);
    QVERIFY(firstEnded && secondEnded);
    // Each ends on its own schedule: the later start ends later, by about the gap.
    QVERIFY(*secondEnded > *firstEnded);
    // The clock reads 1000.0 when the first scramble starts, so the bracket is the 0.1 s gap. Ends
    // fall on ticks, which is why up to two ticks, 0.084 s, of difference is allowed.
    QVERIFY(qAbs((*secondEnded - *firstEnded) - (joined - 1000.0)) < 2 * ScrambleDriver::tickInterval);
    QVERIFY(!fixture.driver->isRunning());
}

void TestCodeScramble::spacesOnlyHold()
{
    Fixture fixture;
    CodeScramble scramble(fixture.driver);
    scramble.setCode(QStringLiteral("1"));
    scramble.setVisibleOnScreen(true);
    // Spaces have no digit to settle, so the run consists of the final hold alone: still going
    // 0.01 s before its end and over 0.01 s after it.
    scramble.setCode(QStringLiteral("   "));
    QVERIFY(scramble.isAnimating());
    fixture.sleeper->advance(CodeScramble::finalHold - 0.01);
    QVERIFY(scramble.isAnimating());
    fixture.sleeper->advance(0.02);
    QVERIFY(!scramble.isAnimating());
}

// Runs under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCodeScramble)
#include "tst_codescramble.moc"
