import QtQuick
import QtQuick.Controls.Basic
import Kivo

// The plain push button of the settings forms, sized for a form row and drawn
// in the palette's roles, light or dark.
Button {
    id: control
    font: KivoFont.system(13)
    topPadding: 4
    bottomPadding: 4
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: false
    opacity: enabled ? 1 : 0.45

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: KivoPalette.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 26
        radius: 6
        color: control.down ? KivoPalette.hairline : KivoPalette.subtleFill
        border.width: 1
        border.color: KivoPalette.hairline
    }
}
