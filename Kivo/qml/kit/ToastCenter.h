#pragma once

#include "Kivo/async/Sleeper.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

// One transient message at a time. A new message replaces the one shown at once
// and its own duration starts from that moment; an earlier hide never takes the
// new message down.
class ToastCenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)

public:
    // The copied-code toast stays this long.
    static constexpr double copiedToastSeconds = 1.6;

    // Waits on the application's sleeper.
    explicit ToastCenter(QObject *parent = nullptr);
    explicit ToastCenter(std::shared_ptr<Sleeper> sleeper, QObject *parent = nullptr);
    ~ToastCenter() override;

    QString message() const { return m_message; }
    bool hasMessage() const { return m_hasMessage; }

    Q_INVOKABLE void show(const QString &message, double seconds = copiedToastSeconds);

signals:
    void messageChanged();

private:
    void hide();

    std::shared_ptr<Sleeper> m_sleeper;
    QString m_message;
    bool m_hasMessage = false;
    quint64 m_hideTimer = 0;
};
