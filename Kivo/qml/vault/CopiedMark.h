#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class Sleeper;

// A card's copied mark: up at each copy, down `seconds` after the latest one.
// A copy while it is up starts the wait again; when the card goes, the wait
// goes with it.
class CopiedMark : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(double seconds READ seconds WRITE setSeconds NOTIFY secondsChanged)

public:
    // On the desktop services' sleeper.
    explicit CopiedMark(QObject *parent = nullptr);
    explicit CopiedMark(std::shared_ptr<Sleeper> sleeper, QObject *parent = nullptr);
    ~CopiedMark() override;

    bool isActive() const { return m_active; }
    double seconds() const { return m_seconds; }
    void setSeconds(double seconds);

    Q_INVOKABLE void mark();

signals:
    void activeChanged();
    void secondsChanged();

private:
    void cancel();

    std::shared_ptr<Sleeper> m_sleeper;
    bool m_active = false;
    double m_seconds = 1.5;
    quint64 m_timer = 0;
};
