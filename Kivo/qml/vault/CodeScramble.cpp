/*
 * Turns a change of code into a timed run of glyphs. setCode() hands the old and new code to
 * handleCodeChange(), which either starts a scramble or shows the new text at once. A scramble
 * joins the shared driver, whose calls to tick() move each glyph from Scrambling through Flash to
 * Settled, followed by a short hold. While it runs, the drawing getters read m_glyphs; otherwise
 * they derive everything from the shown code.
 */
#include "Kivo/qml/vault/CodeScramble.h"

#include "Kivo/async/Sleeper.h"

#include <QTextBoundaryFinder>

namespace {
// User-perceived characters, so a combined character is never split.
QStringList graphemes(const QString &text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The end of the text is itself a boundary, so the last character is added before -1 ends the
    // loop.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}
} // namespace

const QString &CodeScramble::scrambleAlphabet()
{
    static const QString alphabet = QStringLiteral("0123456789ABCDEF#%&*$@");
    return alphabet;
}

QString CodeScramble::groupedCode(const QString &code)
{
    const QStringList parts = graphemes(code);
    if (parts.size() < 6)
        return code;
    // "123456" becomes "123 456"; with seven characters the half rounds down, so "1234567" becomes
    // "123 4567".
    const qsizetype half = parts.size() / 2;
    return parts.mid(0, half).join(QString()) + QLatin1Char(' ') + parts.mid(half).join(QString());
}

CodeScramble::CodeScramble(QObject *parent)
    : CodeScramble(ScrambleDriver::shared(), parent)
{ }

CodeScramble::CodeScramble(std::shared_ptr<ScrambleDriver> driver, QObject *parent)
    : QObject(parent)
    , m_driver(std::move(driver))
{ }

CodeScramble::~CodeScramble()
{
    // The driver outlives this object through its shared pointer, so it must forget this client
    // before the memory goes.
    m_driver->leave(this);
}

void CodeScramble::setCode(const QString &code)
{
    if (m_code == code)
        return;
    const QString old = m_code;
    m_code = code;
    emit codeChanged();
    handleCodeChange(old, code);
}

void CodeScramble::setVisibleOnScreen(bool visible)
{
    if (m_visibleOnScreen == visible)
        return;
    m_visibleOnScreen = visible;
    emit visibleOnScreenChanged();
    if (visible) {
        // Coming on screen shows the current code as it is, with no animation for changes made
        // meanwhile.
        m_shownCode = m_code;
        emit glyphsChanged();
    } else {
        stopAnimation();
    }
}

void CodeScramble::setReduceMotion(bool reduce)
{
    if (m_reduceMotion == reduce)
        return;
    // Takes effect at the next code change; a scramble already running goes on.
    m_reduceMotion = reduce;
    emit reduceMotionChanged();
}

void CodeScramble::handleCodeChange(const QString &from, const QString &to)
{
    if (m_visibleOnScreen && from != to) {
        if (!m_reduceMotion && !from.isEmpty()) {
            // Set before the scramble starts, so that clearing the glyphs at its end reveals the
            // new code.
            m_shownCode = to;
            startScramble(to);
            return;
        }
        stopAnimation();
        m_shownCode = to;
        emit glyphsChanged();
        if (m_reduceMotion)
            emit crossFade();
        return;
    }
    stopAnimation();
    m_shownCode = to;
    emit glyphsChanged();
}

void CodeScramble::startScramble(const QString &code)
{
    // A code that changes in the middle of a scramble starts over, with new glyphs and times.
    m_driver->leave(this);
    const QStringList target = graphemes(groupedCode(code));
    m_target = code;
    m_glyphs.clear();
    m_positions.clear();
    m_settleTimes.clear();
    const QString &alphabet = scrambleAlphabet();
    for (qsizetype index = 0; index < target.size(); ++index) {
        // Only the space between the halves stays still; a character that is
        // not one UTF-16 unit is drawn by its first unit.
        const QChar character = target.at(index).isEmpty() ? QChar(' ') : target.at(index).at(0);
        if (character == QLatin1Char(' ')) {
            m_glyphs.append({ character, Settled });
            continue;
        }
        // Counts only scrambling characters, so the space costs no time: in "123 456" the first
        // settles at 0.3 s, the "4" at 0.3 + 3 × 0.085 = 0.555 s and the "6" at 0.725 s.
        m_settleTimes.append(settleStart + double(m_positions.size()) * settleStep);
        m_positions.append(int(index));
        m_glyphs.append({ alphabet.at(m_driver->random(int(alphabet.size()))), Scrambling });
    }
    // Keeps the space, so the indexes in m_positions fit when tick() splits this text again.
    m_target = target.join(QString());
    m_animating = true;
    m_holding = false;
    m_start = m_driver->sleeper().now();
    emit glyphsChanged();
    m_driver->join(this);
}

double CodeScramble::tick(double now)
{
    // The return value is the time of the next wanted tick, or -1 when the animation is over.
    if (!m_animating)
        return -1;
    if (m_holding) {
        // A tick that comes before the hold ends changes nothing and asks for the same time again.
        if (now < m_holdUntil)
            return m_holdUntil;
        m_holding = false;
        m_animating = false;
        m_glyphs.clear();
        emit glyphsChanged();
        return -1;
    }
    const double elapsed = now - m_start;
    bool allSettled = true;
    const QString &alphabet = scrambleAlphabet();
    const QStringList target = graphemes(m_target);
    for (qsizetype k = 0; k < m_positions.size(); ++k) {
        const int position = m_positions.at(k);
        if (position >= m_glyphs.size())
            continue;
        Glyph &glyph = m_glyphs[position];
        const double settleAt = m_settleTimes.at(k);
        switch (glyph.phase) {
        case Settled:
            break;
        case Scrambling:
            // Cleared for a glyph that moves on in this tick too, so its new look is announced
            // below before the hold can begin.
            allSettled = false;
            if (elapsed < settleAt) {
                glyph.character = alphabet.at(m_driver->random(int(alphabet.size())));
            } else {
                glyph.character = target.value(position, QStringLiteral(" ")).at(0);
                glyph.phase = Flash;
            }
            break;
        case Flash:
            allSettled = false;
            // A glyph due at 0.3 s stays in Flash until the first tick at or after 0.34 s.
            if (elapsed >= settleAt + flashLength)
                glyph.phase = Settled;
            break;
        }
    }
    if (allSettled) {
        m_holding = true;
        // The settled glyphs stay up for this time with animating still true; for "123 456" that
        // lasts until at least 0.725 + 0.04 + 0.5 = 1.265 s.
        m_holdUntil = now + finalHold;
        return m_holdUntil;
    }
    emit glyphsChanged();
    // The next tick comes 42 ms after this one's work.
    return m_driver->sleeper().now() + ScrambleDriver::tickInterval;
}

void CodeScramble::stopAnimation()
{
    m_driver->leave(this);
    const bool was = m_animating;
    m_animating = false;
    m_holding = false;
    m_glyphs.clear();
    // Silent when nothing was running; callers that replace the shown code emit the signal
    // themselves afterwards.
    if (was)
        emit glyphsChanged();
}

QList<CodeScramble::Glyph> CodeScramble::displayGlyphs() const
{
    if (m_animating && !m_glyphs.isEmpty())
        return m_glyphs;
    QList<Glyph> glyphs;
    for (const QString &part : graphemes(groupedCode(shownCode())))
        glyphs.append({ part.isEmpty() ? QChar(' ') : part.at(0), Settled });
    return glyphs;
}

QStringList CodeScramble::characters() const
{
    if (m_animating && !m_glyphs.isEmpty()) {
        QStringList list;
        for (const Glyph &glyph : m_glyphs)
            list.append(QString(glyph.character));
        return list;
    }
    // At rest a combined character is returned whole, while a running glyph holds just one UTF-16
    // unit.
    return graphemes(groupedCode(shownCode()));
}

QString CodeScramble::line() const
{
    if (m_animating && !m_glyphs.isEmpty())
        return characters().join(QString());
    return groupedCode(shownCode());
}

QList<int> CodeScramble::phaseValues() const
{
    QList<int> list;
    // Gives one phase for each entry of characters(), since both follow the same grouped code.
    for (const Glyph &glyph : displayGlyphs())
        list.append(int(glyph.phase));
    return list;
}
