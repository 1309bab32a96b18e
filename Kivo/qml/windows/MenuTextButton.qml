import QtQuick
import Kivo

// A footer button of the tray panel: plain text that fills on hover or press.
Rectangle {
    id: button
    property string text
    property color textColor: KivoPalette.textPrimary
    signal clicked()

    implicitWidth: label.implicitWidth + 16
    implicitHeight: 24
    radius: 6
    color: area.containsMouse || area.pressed ? KivoPalette.divider : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        textFormat: Text.PlainText
        font: KivoFont.system(12)
        color: button.textColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
