#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// How any window asks for the settings window (the vault toolbar's button,
// later the tray): the settings window itself listens and comes forward.
class SettingsWindowOpener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void open() { emit openRequested(); }

    static SettingsWindowOpener *create(QQmlEngine *, QJSEngine *) { return new SettingsWindowOpener; }

signals:
    void openRequested();
};
