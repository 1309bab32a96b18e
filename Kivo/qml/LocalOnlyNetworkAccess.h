#pragma once

#include <QQmlNetworkAccessManagerFactory>

class QQmlEngine;
class QUrl;

// Kivo's screens load nothing from the network: their pictures come from the
// resources, local files and image providers. Anything else an engine would
// fetch (an image named in a text drawn as rich text, an `Image` or a request
// from QML) can only have come from outside data, and fetching it would tell
// a stranger that Kivo showed it. So every engine Kivo makes gets this
// factory: its network access managers answer every address that is not a
// local file or resource with an error at once, before any connection.
// Opening a link in the browser (Qt.openUrlExternally) is not a load of the
// engine's and goes on as before.
class LocalOnlyNetworkAccess : public QQmlNetworkAccessManagerFactory
{
public:
    // Called on whichever thread of the engine loads something.
    QNetworkAccessManager *create(QObject *parent) override;

    // Gives `engine` the one shared factory; before the engine loads anything.
    static void installInto(QQmlEngine &engine);

    // file: and qrc:, which the engine reads without a connection.
    static bool isLocal(const QUrl &url);
};
