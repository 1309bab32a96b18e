import QtQuick
import Kivo

// The pin on a pinned entry's tile: a pin on an accent disc with a ring round it.
Item {
    id: badge
    property real size: 12
    readonly property real ringWidth: Math.max(size * 0.12, 1.5)

    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        anchors.centerIn: parent
        width: badge.size + 2 * badge.ringWidth
        height: width
        radius: width / 2
        color: KivoPalette.badgeRing
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: KivoPalette.accent
    }
    KivoSymbol {
        anchors.centerIn: parent
        name: "pin.fill"
        size: badge.size * 0.5
        color: KivoPalette.badgeGlyph
    }
}
