#include "Kivo/qml/QmlLoadAhead.h"

#include <QQmlComponent>
#include <QQmlEngine>

void QmlLoadAhead::start(QQmlEngine &engine, const QUrl &file)
{
    if (file.isEmpty())
        return;
    // The component holds the compiled file, so that the engine does not trim
    // it from its cache before the real load; the engine deletes it.
    new QQmlComponent(&engine, file, QQmlComponent::Asynchronous, &engine);
}
