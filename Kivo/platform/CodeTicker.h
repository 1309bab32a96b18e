#pragma once

#include "Kivo/async/Sleeper.h"

#include "core/KivoClock.h"

#include <QObject>

#include <functional>
#include <memory>

// The one clock every code on screen redraws by: `now` is set when the ticker
// starts and then 5 ms after each whole second of the server-corrected clock,
// each tick computed afresh from the offset of that moment. It runs only while
// something shown holds it, so hidden or minimised windows cost nothing.
class CodeTicker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double now READ now NOTIFY nowChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    using WallClock = std::function<KivoDate()>;

    explicit CodeTicker(std::shared_ptr<Sleeper> sleeper, WallClock wallClock = KivoClock::localNow,
        QObject *parent = nullptr);
    ~CodeTicker() override;

    // The local instant of the latest tick; codes are computed at its server time.
    KivoDate now() const { return m_now; }
    bool isRunning() const { return m_holds > 0; }
    int holdCount() const { return m_holds; }

    // A shown window (or anything else that draws codes) holds the ticker while
    // it is visible; the first hold starts it, the last release stops it.
    void hold();
    void release();

signals:
    void nowChanged();
    void runningChanged();

private:
    void tick(KivoDate at);
    void arm();
    void disarm();

    std::shared_ptr<Sleeper> m_sleeper;
    WallClock m_wallClock;
    KivoDate m_now = 0;
    KivoDate m_scheduled = 0;
    int m_holds = 0;
    quint64 m_timer = 0;
};
