import QtQuick
import QtQuick.Layouts
import Kivo

// A labelled row of a settings form: the label leading, its value trailing.
RowLayout {
    id: row
    property string label
    default property alias value: valueRow.data

    spacing: 12
    Layout.fillWidth: true
    Layout.minimumHeight: 26

    Text {
        text: row.label
        textFormat: Text.PlainText
        font: KivoFont.system(13)
        color: KivoPalette.textPrimary
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
    Row {
        id: valueRow
        spacing: 8
        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
    }
}
