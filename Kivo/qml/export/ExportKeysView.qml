import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The export sheet's content: every entry's setup link and QR code, "Copy All"
// and "Save as Text File…". Emits done() for "Done".
Item {
    id: view
    objectName: "exportKeysView"
    signal done()
    readonly property alias model: entries

    ExportKeysModel {
        id: entries
    }

    Keys.onReturnPressed: view.done()
    Keys.onEnterPressed: view.done()
    focus: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("Export Keys")
                textFormat: Text.PlainText
                font: KivoFont.system(22, KivoFont.Heavy)
                color: KivoPalette.textPrimary
                Layout.alignment: Qt.AlignBaseline
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "entryCount"
                text: entries.countText
                textFormat: Text.PlainText
                font: KivoFont.system(12)
                color: KivoPalette.textSecondary
                Layout.alignment: Qt.AlignBaseline
            }
        }
        NoticeCallout {
            Layout.fillWidth: true
            systemImage: "exclamationmark.shield"
            message: qsTr("These are the secret keys behind your codes. Anyone who sees them can create your codes, so don't share screenshots. Use them to move to another authenticator app, or keep them somewhere safe, like your password manager.")
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            GlassButton {
                objectName: "copyAllButton"
                text: entries.copiedAll ? qsTr("Copied") : qsTr("Copy All")
                onClicked: entries.copyAll()
            }
            GlassButton {
                objectName: "saveButton"
                text: qsTr("Save as Text File…")
                onClicked: entries.saveToFile(view.Window.window)
            }
            Text {
                objectName: "saveMessage"
                visible: entries.saveMessage.length > 0
                text: entries.saveMessage
                textFormat: Text.PlainText
                font: KivoFont.system(12)
                color: KivoPalette.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Item {
                visible: entries.saveMessage.length === 0
                Layout.fillWidth: true
            }
            AccentButton {
                objectName: "doneButton"
                text: qsTr("Done")
                onClicked: view.done()
            }
        }

        ListView {
            id: list
            objectName: "exportList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            model: entries
            boundsBehavior: Flickable.StopAtBounds
            // Rows, and their QR codes, are built as they scroll into view.
            cacheBuffer: 0
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            footer: Item { height: 8 }
            delegate: ExportEntryRow {
                width: list.width - (list.contentHeight > list.height ? 12 : 0)
                onCopyRequested: entries.copyLink(index)
            }

            Text {
                objectName: "emptyText"
                visible: entries.count === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                text: qsTr("There are no entries on this device to export.")
                textFormat: Text.PlainText
                font: KivoFont.body
                color: KivoPalette.textSecondary
            }
        }
    }
}
