#include "Kivo/qml/CodeTickerHold.h"

#include "Kivo/platform/CodeTicker.h"
#include "Kivo/qml/DesktopServices.h"

CodeTickerHold::CodeTickerHold(QObject *parent)
    : CodeTickerHold(DesktopServices::current() ? DesktopServices::current()->ticker() : nullptr, parent)
{ }

CodeTickerHold::CodeTickerHold(CodeTicker *ticker, QObject *parent)
    : QObject(parent)
    , m_ticker(ticker)
{ }

CodeTickerHold::~CodeTickerHold()
{
    if (m_active && m_ticker)
        m_ticker->release();
}

void CodeTickerHold::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_ticker) {
        if (active)
            m_ticker->hold();
        else
            m_ticker->release();
    }
    emit activeChanged();
}
