import QtQuick
import QtQuick.Layouts
import Kivo

// A neutral message on a card with an action (usually a button) beside it.
CardBackground {
    id: note
    property string message
    property string systemImage: "exclamationmark.circle"
    // The action, kept at its own size.
    default property alias action: actionSlot.data

    cornerRadius: 12
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 18

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10

        KivoSymbol {
            name: note.systemImage
            color: KivoPalette.textSecondary
            size: 13
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            text: note.message
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.textPrimary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Item {
            id: actionSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
