#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class CodeTicker;
class QJSEngine;
class QQmlEngine;

// The shared code ticker as QML reads it: `serverNow`, the server-corrected
// instant of the latest tick, in seconds since 1970. It moves only while a
// CodeTickerHold holds the ticker.
class KivoTicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double serverNow READ serverNow NOTIFY serverNowChanged)

public:
    explicit KivoTicker(CodeTicker *ticker, QObject *parent = nullptr);

    double serverNow() const;
    // Seconds left in the current period of `period` seconds at serverNow.
    Q_INVOKABLE int secondsRemaining(int period) const;

    static KivoTicker *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void serverNowChanged();

private:
    QPointer<CodeTicker> m_ticker;
};
