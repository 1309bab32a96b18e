import QtQuick
import QtQuick.Controls.Basic
import Kivo

// A switch that shows a value it does not own: a click never moves it by
// itself (a checkable switch would flip and drop its binding); the owner
// changes `checked` once the change has really happened.
Switch {
    id: control
    checkable: false
    padding: 0
    implicitWidth: 38
    implicitHeight: 22

    indicator: Rectangle {
        implicitWidth: 38
        implicitHeight: 22
        radius: height / 2
        color: control.checked ? KivoPalette.accent : KivoPalette.subtleFill
        border.width: 1
        border.color: control.checked ? KivoPalette.accent : KivoPalette.hairline
        opacity: control.enabled ? 1 : 0.45
        Behavior on color {
            ColorAnimation { duration: 150 }
        }

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x {
                NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
            }
        }
    }
    contentItem: Item {}
}
