import QtQuick
import QtQuick.Controls.Basic
import Kivo

// A tab of the settings window: its symbol over its name.
TabButton {
    id: control
    property string symbolName

    implicitWidth: 84
    implicitHeight: 50
    padding: 6
    hoverEnabled: false
    font: KivoFont.system(11, checked ? KivoFont.Semibold : KivoFont.Regular)
    Accessible.name: text

    contentItem: Column {
        spacing: 4
        KivoSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: control.symbolName
            size: 18
            color: control.checked ? KivoPalette.accent : KivoPalette.textSecondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.checked ? KivoPalette.textPrimary : KivoPalette.textSecondary
        }
    }
    background: Rectangle {
        radius: 7
        color: control.checked ? KivoPalette.subtleFill : "transparent"
        opacity: control.down ? 0.7 : 1
    }
}
