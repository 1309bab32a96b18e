/*
 * Relays the shared ticker to QML, converting its instant to server time on each read and passing
 * its signal on.
 */
#include "Kivo/qml/KivoTicker.h"

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/DesktopServices.h"

#include "core/TOTPGenerator.h"

KivoTicker::KivoTicker(CodeTicker *ticker, QObject *parent)
    : QObject(parent)
    , m_ticker(ticker)
{
    if (ticker)
        connect(ticker, &CodeTicker::nowChanged, this, &KivoTicker::serverNowChanged);
}

double KivoTicker::serverNow() const
{
    // Before the first instant, or without a ticker, the present time stands in, so a countdown
    // never starts from zero time.
    if (!m_ticker || m_ticker->now() == 0)
        return KivoClock::now();
    return KivoClock::serverDate(m_ticker->now());
}

int KivoTicker::secondsRemaining(int period) const
{
    return int(TOTPGenerator::secondsRemaining(serverNow(), period));
}

KivoTicker *KivoTicker::create(QQmlEngine *, QJSEngine *)
{
    DesktopServices *services = DesktopServices::current();
    return new KivoTicker(services ? services->ticker() : nullptr);
}
