#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Whether the desktop asks for less motion: GNOME's enable-animations off or
// KDE's animation speed at 0, read through the desktop portal's settings and
// followed live. Without a portal, animations stay on.
class KivoMotion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ isReduced NOTIFY reducedChanged)

public:
    explicit KivoMotion(QObject *parent = nullptr);

    bool isReduced() const { return m_gnomeOff || m_kdeOff; }

    // A portal value (possibly wrapped in variants) for one of the two keys:
    // true when it asks for no animation.
    static bool asksForNoMotion(const QString &nameSpace, const QString &key, const QVariant &value);

    static KivoMotion *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void reducedChanged();

private:
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);

    bool m_gnomeOff = false;
    bool m_kdeOff = false;
};
