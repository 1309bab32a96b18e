import QtQuick
import QtQuick.Layouts
import Kivo

// A titled group whose content folds away; collapsed until the user opens it.
ColumnLayout {
    id: group
    property string title
    property bool expanded: false
    default property alias content: body.data

    spacing: 0

    Item {
        id: header
        objectName: group.objectName.length > 0 ? group.objectName + "Header" : ""
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 4
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: group.title
        Accessible.onPressAction: group.expanded = !group.expanded
        Keys.onSpacePressed: group.expanded = !group.expanded
        Keys.onReturnPressed: group.expanded = !group.expanded

        RowLayout {
            id: headerRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            KivoSymbol {
                name: "chevron.right"
                size: 10
                color: KivoPalette.textSecondary
                rotation: group.expanded ? 90 : 0
                Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            }
            Text {
                text: group.title
                textFormat: Text.PlainText
                font: KivoFont.system(11, KivoFont.Medium)
                color: header.activeFocus ? KivoPalette.accent : KivoPalette.textPrimary
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: group.expanded = !group.expanded
        }
    }
    ColumnLayout {
        id: body
        visible: group.expanded
        spacing: 10
        Layout.topMargin: 4
        Layout.fillWidth: true
    }
}
