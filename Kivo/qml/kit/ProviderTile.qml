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
    // The badge is made only while it shows, its fade out included: few
    // entries are pinned, and a badge on every tile slows the vault's first frame.
    Loader {
        id: badge
        objectName: "pinBadge"
        readonly property real size: Math.max(tile.size * 0.42, 12)
        width: size
        height: size
        x: tile.size - size + tile.size * 0.16
        y: -tile.size * 0.16
        // Scales up from nothing and fades in when pinned.
        scale: tile.isPinned ? 1 : 0.00001
        opacity: tile.isPinned ? 1 : 0
        active: tile.isPinned || opacity > 0
        visible: active
        Behavior on scale {
            SpringAnimation { spring: 4.5; damping: 0.35; epsilon: 0.001 }
        }
        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
        sourceComponent: PinBadge {
            size: badge.size
        }
    }
}
