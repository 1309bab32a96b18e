import QtQuick
import QtQuick.Layouts
import Kivo

// The copied toast: a checkmark and the message in a capsule with a glass fill
// and outline.
Rectangle {
    id: toast
    property string text

    implicitWidth: row.implicitWidth + 30
    implicitHeight: row.implicitHeight + 18
    radius: height / 2
    color: KivoPalette.glassFill
    border.width: 1
    border.color: KivoPalette.glassStroke
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 7
        KivoSymbol {
            name: "checkmark"
            size: 12
            color: KivoPalette.success
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: toast.text
            textFormat: Text.PlainText
            font: KivoFont.system(11, KivoFont.Semibold)
            color: KivoPalette.textPrimary
            maximumLineCount: 3
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.maximumWidth: 320
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
