#include "Kivo/qml/AppStateForeign.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<AppState> &sharedState()
{
    static QPointer<AppState> state;
    return state;
}
} // namespace

void AppStateForeign::setInstance(AppState *state)
{
    sharedState() = state;
}

AppState *AppStateForeign::instance()
{
    return sharedState();
}

AppState *AppStateForeign::create(QQmlEngine *, QJSEngine *)
{
    AppState *state = sharedState();
    Q_ASSERT_X(state, "AppStateForeign::create", "the application sets the state before loading QML");
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}
