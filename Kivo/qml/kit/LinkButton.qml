import QtQuick
import QtQuick.Controls.Basic
import Kivo

// A text-only button in a colour the screen picks.
Button {
    id: control
    property color color: KivoPalette.accent

    padding: 0
    horizontalPadding: 0
    verticalPadding: 0
    font: KivoFont.system(12, KivoFont.Semibold)
    hoverEnabled: false
    opacity: !enabled ? 0.45 : (down ? 0.6 : 1)

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.color
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {}
}
