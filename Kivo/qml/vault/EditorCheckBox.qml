import QtQuick
import QtQuick.Controls.Basic
import Kivo

// The editor's check box in the palette's colours, light and dark: an accent
// box with a check mark when on, a hairline box when off.
CheckBox {
    id: control
    padding: 0
    spacing: 8
    font: KivoFont.system(13)

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 5
        color: control.checked ? KivoPalette.accent : KivoPalette.cardFill
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? KivoPalette.accent
            : control.checked ? KivoPalette.accent : KivoPalette.textSecondary
        KivoSymbol {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            size: 11
            color: KivoPalette.accentInkColor
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: KivoPalette.textPrimary
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.45
    }
}
