import QtQuick
import Kivo

// A tooltip over its parent, made only while `shown`. The tooltip itself comes
// from Qt Quick Controls, loaded from its own file at the first hover, so a
// screen that only offers hints does not load the Controls for its first frame.
Loader {
    id: hint
    property string text
    property int delay: 600
    property bool shown: false

    anchors.fill: parent
    active: shown && text.length > 0
    // Resolved here: the hint is made inside other files.
    source: Qt.resolvedUrl("HoverHintBubble.qml")
    onLoaded: item.hint = hint
}
