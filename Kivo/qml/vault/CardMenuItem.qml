import QtQuick
import QtQuick.Controls.Basic
import Kivo

// An item of an entry card's menu in the palette's colours; `shown` false takes
// it out of the menu (height and all).
MenuItem {
    id: item
    property bool shown: true
    property bool destructive: false

    visible: shown
    height: shown ? implicitHeight : 0
    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    font: KivoFont.system(13)

    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.highlighted ? KivoPalette.accentInkColor
            : item.destructive ? KivoPalette.danger : KivoPalette.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 180
        radius: 5
        color: item.highlighted ? (item.destructive ? KivoPalette.danger : KivoPalette.accent) : "transparent"
    }
}
