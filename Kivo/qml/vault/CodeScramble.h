#pragma once

#include "Kivo/qml/vault/ScrambleDriver.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// What a shown code draws, one glyph per character, and how a change of the
// code animates: every character runs through random ones, then they lock in
// from left to right, each flashing in the accent colour before it settles.
// The first value, a change from nothing and a change while off screen are
// not animated; with reduced motion a change is a short cross-fade.
class CodeScramble : public QObject, private ScrambleDriver::Client
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(
        bool visibleOnScreen READ isVisibleOnScreen WRITE setVisibleOnScreen NOTIFY visibleOnScreenChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool animating READ isAnimating NOTIFY glyphsChanged)
    Q_PROPERTY(QStringList characters READ characters NOTIFY glyphsChanged)
    // The characters as one string. QML reads a list property again for each
    // element it takes, so a line drawn at once asks for this instead.
    Q_PROPERTY(QString line READ line NOTIFY glyphsChanged)
    Q_PROPERTY(QList<int> phases READ phaseValues NOTIFY glyphsChanged)
    // The grouped code, as read aloud (never the scrambled characters).
    Q_PROPERTY(QString accessibleText READ accessibleText NOTIFY codeChanged)

public:
    enum Phase
    {
        Settled,
        Scrambling,
        Flash
    };
    Q_ENUM(Phase)

    struct Glyph
    {
        QChar character;
        Phase phase = Settled;
        bool operator==(const Glyph &other) const = default;
    };

    static constexpr double settleStart = 0.3;
    static constexpr double settleStep = 0.085;
    static constexpr double flashLength = 0.04;
    static constexpr double finalHold = 0.5;

    // The characters a scrambling glyph shows.
    static const QString &scrambleAlphabet();
    // Six or more characters split in two halves (the first the shorter) with
    // one space; shorter texts stay whole.
    Q_INVOKABLE static QString groupedCode(const QString &code);

    // On the application's driver.
    explicit CodeScramble(QObject *parent = nullptr);
    explicit CodeScramble(std::shared_ptr<ScrambleDriver> driver, QObject *parent = nullptr);
    ~CodeScramble() override;

    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool isVisibleOnScreen() const { return m_visibleOnScreen; }
    void setVisibleOnScreen(bool visible);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    bool isAnimating() const { return m_animating; }
    // What is drawn now: the animation's glyphs while it runs, else the shown
    // code grouped and settled.
    QList<Glyph> displayGlyphs() const;
    QStringList characters() const;
    QString line() const;
    QList<int> phaseValues() const;
    QString accessibleText() const { return groupedCode(m_code); }
    QString shownCode() const { return m_shownCode.value_or(m_code); }

signals:
    void codeChanged();
    void visibleOnScreenChanged();
    void reduceMotionChanged();
    void glyphsChanged();
    // Reduced motion: the new code fades in over 0.2 s.
    void crossFade();

private:
    double tick(double now) override;
    void handleCodeChange(const QString &from, const QString &to);
    void startScramble(const QString &code);
    void stopAnimation();

    std::shared_ptr<ScrambleDriver> m_driver;
    QString m_code;
    std::optional<QString> m_shownCode;
    bool m_visibleOnScreen = false;
    bool m_reduceMotion = false;

    bool m_animating = false;
    bool m_holding = false;
    QList<Glyph> m_glyphs;
    QList<int> m_positions;
    QList<double> m_settleTimes;
    QString m_target;
    double m_start = 0;
    double m_holdUntil = 0;
};
