import QtQuick
import Kivo

// The border of the field chrome: the hairline, or the warning colour at 55 %.
Rectangle {
    property bool showsWarning: false
    color: "transparent"
    radius: 9
    border.width: 1
    border.color: showsWarning ? Qt.rgba(KivoPalette.warning.r, KivoPalette.warning.g, KivoPalette.warning.b, 0.55)
                               : KivoPalette.hairline
}
