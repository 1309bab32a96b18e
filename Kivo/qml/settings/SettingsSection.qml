import QtQuick
import QtQuick.Layouts
import Kivo

// One group of a settings form: its rows on a card, then an optional caption
// footer and anything richer a tab puts under it (`footerItems`).
ColumnLayout {
    id: section
    default property alias rows: rowColumn.data
    property alias footerItems: footerColumn.data
    property string footer: ""

    spacing: 6
    Layout.fillWidth: true

    CardBackground {
        cornerRadius: 10
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight + 24

        ColumnLayout {
            id: rowColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 12
            spacing: 12
        }
    }
    Text {
        visible: section.footer.length > 0
        text: section.footer
        textFormat: Text.PlainText
        font: KivoFont.caption
        color: KivoPalette.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
    }
    ColumnLayout {
        id: footerColumn
        visible: children.length > 0
        spacing: 10
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
    }
}
