import QtQuick
import Kivo

// A card surface behind content: the plain card fill and hairline, or a tint at
// 7 % with its border at 45 %. The border lies inside the edge.
Rectangle {
    property real cornerRadius: 12
    // Transparent means no tint.
    property color tint: "transparent"
    readonly property bool hasTint: tint.a > 0

    radius: cornerRadius
    color: hasTint ? Qt.rgba(tint.r, tint.g, tint.b, 0.07) : KivoPalette.cardFill
    border.width: 1
    border.color: hasTint ? Qt.rgba(tint.r, tint.g, tint.b, 0.45) : KivoPalette.hairline
}
