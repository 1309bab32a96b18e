import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// One entry of the tray panel: tile, title, the current code and its countdown;
// a click copies the code, the context menu copies or pins. Reads the row's
// roles from its list model.
Rectangle {
    id: row
    property bool isCopied: false
    property bool canPin: false
    // Whether the panel is on screen: a code that changes while it is not lands without settling.
    property bool visibleOnScreen: true
    signal copyRequested()
    signal pinRequested(bool pinned)

    implicitHeight: 40
    radius: 9
    color: isCopied ? KivoPalette.successSoft
        : (area.containsMouse || area.pressed ? KivoPalette.divider : "transparent")
    Behavior on color {
        ColorAnimation { duration: 150; easing.type: Easing.InOutQuad }
    }
    Accessible.role: Accessible.Button
    Accessible.name: model.accessibleName
    Accessible.description: model.isPinned ? "Pinned" : ""
    Accessible.onPressAction: row.copyRequested()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        spacing: 9

        ProviderTile {
            size: 24
            symbolName: model.symbolName
            accentColor: model.accentColor
            isPinned: model.isPinned
        }
        Text {
            Layout.fillWidth: true
            text: model.title
            textFormat: Text.PlainText
            font: KivoFont.system(13, KivoFont.Medium)
            color: KivoPalette.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // Keeps its width before the title does.
        DecryptingCodeText {
            objectName: "menuBarCode"
            code: model.code
            font: KivoFont.monospaced(14.5, KivoFont.Semibold)
            color: row.isCopied ? KivoPalette.success : KivoPalette.textPrimary
            visibleOnScreen: row.visibleOnScreen
        }
        Item {
            implicitWidth: 14
            implicitHeight: 14

            CountdownRing {
                anchors.fill: parent
                size: 14
                remaining: model.secondsRemaining
                total: model.period
                opacity: row.isCopied ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
            KivoSymbol {
                anchors.centerIn: parent
                name: "checkmark"
                size: 11
                color: KivoPalette.success
                opacity: row.isCopied ? 1 : 0
                scale: row.isCopied ? 1 : 0.00001
                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            }
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                contextMenu.popup()
            else
                row.copyRequested()
        }

        // The entry's name: the kit's hint draws it as plain text.
        HoverHint {
            text: model.helpText
            delay: 800
            shown: area.containsMouse && !area.pressed
        }
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: "Copy Code"
            onTriggered: row.copyRequested()
        }
        MenuItem {
            visible: row.canPin
            height: visible ? implicitHeight : 0
            text: model.isPinned ? "Unpin" : "Pin to Top"
            onTriggered: row.pinRequested(!model.isPinned)
        }
    }
}
