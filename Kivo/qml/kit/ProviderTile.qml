import QtQuick
import Kivo

// An entry's tile: its symbol on a subtle rounded square, in its accent colour
// (or the primary text colour when not `colored`), with a pin badge on the
// top-trailing corner while pinned.
Item {
    id: tile
    property string symbolName: "lock.shield.fill"
    property color accentColor: KivoPalette.accent
    property bool isPinned: false
    property real size: 34
    property bool colored: true

    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: tile.size * 0.27
        color: KivoPalette.subtleFill
    }
    KivoSymbol {
        anchors.centerIn: parent
        name: tile.symbolName
        size: tile.size * 0.44
        color: tile.colored ? tile.accentColor : KivoPalette.textPrimary
    }
    PinBadge {
        id: badge
        objectName: "pinBadge"
        size: Math.max(tile.size * 0.42, 12)
        x: tile.size - size + tile.size * 0.16
        y: -tile.size * 0.16
        // Scales up from nothing and fades in when pinned.
        scale: tile.isPinned ? 1 : 0.00001
        opacity: tile.isPinned ? 1 : 0
        visible: opacity > 0
        Behavior on scale {
            SpringAnimation { spring: 4.5; damping: 0.35; epsilon: 0.001 }
        }
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }
}
