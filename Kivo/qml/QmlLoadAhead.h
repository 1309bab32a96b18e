#pragma once

#include <QUrl>

class QQmlEngine;

// Starts compiling QML files on the engine's loader thread before they are
// first made, so that the main thread does other launch work meanwhile. Qt
// compiles a file once per engine: the later synchronous load of the same
// address finds it compiled, or waits only for the rest. Each file stays
// compiled as long as the engine lives.
namespace QmlLoadAhead {

// Does nothing for an empty address; errors are left to the real load.
void start(QQmlEngine &engine, const QUrl &file);

} // namespace QmlLoadAhead
