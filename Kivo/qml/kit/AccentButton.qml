import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The filled primary button in the accent colour.
Button {
    id: control
    property bool isWide: false
    property color labelColor: KivoPalette.accentInkColor

    // Wide: fills the width its layout offers, label centred.
    Layout.fillWidth: isWide
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    font: KivoFont.system(13, KivoFont.Semibold)
    hoverEnabled: false

    // Disabled wins over pressed; only the pressed fade animates (a separate
    // value, so becoming disabled shows at once).
    property real pressedOpacity: down ? 0.82 : 1
    Behavior on pressedOpacity {
        NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
    }
    opacity: enabled ? pressedOpacity : 0.45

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
        radius: 9
        color: KivoPalette.accent
    }
}
