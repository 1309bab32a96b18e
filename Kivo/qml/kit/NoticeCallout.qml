import QtQuick
import QtQuick.Layouts
import Kivo

// A warning or error message on a soft warning fill; wraps, never truncates.
Rectangle {
    id: callout
    property string message
    property string systemImage: "exclamationmark.circle"

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 20
    radius: 10
    color: KivoPalette.warningSoft
    border.width: 1
    border.color: Qt.rgba(KivoPalette.warning.r, KivoPalette.warning.g, KivoPalette.warning.b, 0.25)
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        KivoSymbol {
            name: callout.systemImage
            color: KivoPalette.warning
            size: 13
            // Level with the first line of text.
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, (text.fontInfo.pixelSize * 1.2 - size) / 2)
        }
        Text {
            id: text
            text: callout.message
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.warning
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
