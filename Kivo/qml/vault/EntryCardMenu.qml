import QtQuick
import QtQuick.Controls.Basic
import Kivo

// An entry card's menu: copy, pin, edit and delete, each shown only when the
// screen allows it.
Menu {
    objectName: "entryMenu"
    required property EntryCard card
    padding: 4
    // The card fill may be see-through: the menu sits on the window's own colour.
    background: Rectangle {
        implicitWidth: 190
        radius: 8
        color: KivoPalette.backgroundTop
        border.width: 1
        border.color: KivoPalette.hairline
    }
    CardMenuItem {
        objectName: "copyMenuItem"
        text: qsTr("Copy Code")
        onTriggered: card.copyCode()
    }
    CardMenuItem {
        objectName: "pinMenuItem"
        shown: card.canPin
        text: card.isPinned ? qsTr("Unpin") : qsTr("Pin to Top")
        onTriggered: card.pinToggled()
    }
    MenuSeparator {
        property bool shown: card.canEdit || card.canDelete
        visible: shown
        height: shown ? implicitHeight : 0
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: KivoPalette.divider
        }
    }
    CardMenuItem {
        objectName: "editMenuItem"
        shown: card.canEdit
        text: qsTr("Edit Provider…")
        onTriggered: card.editRequested()
    }
    CardMenuItem {
        objectName: "deleteMenuItem"
        shown: card.canDelete
        destructive: true
        text: qsTr("Delete Provider…")
        onTriggered: card.deleteRequested()
    }
}
