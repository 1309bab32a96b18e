#pragma once

#include "Kivo/state/AppState.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// Shows the application's one AppState to QML as the singleton `AppState`.
// The application entry builds the state and hands it over before it makes any
// QML object; every engine then sees that same object, owned by C++.
struct AppStateForeign
{
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON

public:
    static void setInstance(AppState *state);
    static AppState *instance();
    static AppState *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
