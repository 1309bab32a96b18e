import QtQuick
import Kivo

// A tiny drawing of a Kivo window in the light or the dark look, for the
// appearance tiles. `bleedLeft` and `bleedRight` stretch its rounded backdrop
// past its frame, so a half shown beside another half keeps a straight seam.
Item {
    id: mini
    property bool dark: false
    property real radius: 8
    property real bleedLeft: 0
    property real bleedRight: 0

    readonly property color rowFill: dark ? Qt.rgba(1, 1, 1, 0.07) : "white"
    readonly property color faintInk: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
    readonly property color strongInk: dark ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.75)

    Accessible.ignored: true

    Rectangle {
        x: -mini.bleedLeft
        width: mini.width + mini.bleedLeft + mini.bleedRight
        height: mini.height
        radius: mini.radius
        gradient: Gradient {
            GradientStop { position: 0; color: mini.dark ? Qt.rgba(0.085, 0.085, 0.085, 1) : "white" }
            GradientStop { position: 1; color: mini.dark ? Qt.rgba(0.04, 0.04, 0.04, 1) : Qt.rgba(0.957, 0.957, 0.965, 1) }
        }
    }

    Column {
        x: 6
        y: 6
        width: mini.width - 12
        spacing: 4

        Row {
            spacing: 2.5
            Repeater {
                model: [Qt.rgba(1, 0.37, 0.34, 1), Qt.rgba(1, 0.74, 0.18, 1), Qt.rgba(0.16, 0.78, 0.25, 1)]
                Rectangle {
                    required property color modelData
                    width: 4
                    height: 4
                    radius: 2
                    color: modelData
                }
            }
        }
        Repeater {
            model: 2
            // Never narrower than its content: what a narrow frame cannot hold is cut off.
            Rectangle {
                width: Math.max(parent.width, 61)
                height: 13
                radius: 3
                color: mini.rowFill
                border.width: 0.5
                border.color: mini.faintInk

                Rectangle {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 1.5
                    color: mini.faintInk
                }
                Rectangle {
                    x: 15
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 2.5
                    radius: 1
                    color: mini.strongInk
                    opacity: 0.5
                }
                Rectangle {
                    x: parent.width - 4 - width
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 3.5
                    radius: 1
                    color: mini.strongInk
                }
            }
        }
    }
}
