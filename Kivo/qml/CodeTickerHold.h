#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class CodeTicker;

// Keeps the shared code ticker running while `active`: a window that shows
// codes binds it to being shown and not minimised.
class CodeTickerHold : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit CodeTickerHold(QObject *parent = nullptr);
    CodeTickerHold(CodeTicker *ticker, QObject *parent);
    ~CodeTickerHold() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);

signals:
    void activeChanged();

private:
    QPointer<CodeTicker> m_ticker;
    bool m_active = false;
};
