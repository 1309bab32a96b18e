/*
 * Finds the signals through Qt's meta-objects, so a property later added to the state is relayed
 * without a change here.
 */
#include "Kivo/qml/settings/PublishedState.h"

#include "Kivo/state/AppState.h"

#include <QMetaMethod>
#include <QMetaProperty>

void relayPublishedChanges(AppState *state, QObject *presenter)
{
    if (!state)
        return;
    const QMetaObject *target = presenter->metaObject();
    const QMetaMethod changed = target->method(target->indexOfSignal("changed()"));
    Q_ASSERT_X(changed.isValid(), "relayPublishedChanges", "the presenter has a changed() signal");
    const QMetaObject &published = AppState::staticMetaObject;
    // Starts at the class's own first property, which leaves out objectName, inherited from
    // QObject.
    for (int i = published.propertyOffset(); i < published.propertyCount(); ++i) {
        const QMetaProperty property = published.property(i);
        if (property.hasNotifySignal())
            QObject::connect(state, property.notifySignal(), presenter, changed);
    }
}
