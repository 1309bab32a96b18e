import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The quiet secondary button: card fill with a hairline border; `isCompact`
// for tight rows.
Button {
    id: control
    property bool isWide: false
    property bool isCompact: false
    property color labelColor: KivoPalette.textPrimary

    // Wide: fills the width its layout offers, label centred.
    Layout.fillWidth: isWide
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: isCompact ? 10 : 14
    rightPadding: isCompact ? 10 : 14
    topPadding: isCompact ? 5 : 7
    bottomPadding: isCompact ? 5 : 7
    font: KivoFont.system(isCompact ? 12 : 13, KivoFont.Medium)
    hoverEnabled: false
    opacity: !enabled ? 0.45 : (down ? 0.7 : 1)

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: control.isCompact ? 7 : 9
        color: KivoPalette.cardFill
        border.width: 1
        border.color: KivoPalette.hairline
    }
}
