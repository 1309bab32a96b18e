import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The signed-in account was deleted or disabled on the server while this
// device still holds its entries: export them, then remove them.
Item {
    id: view
    objectName: "accountRemovedView"

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 96)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            width: Math.min(460, scroller.width - 56)
            x: (scroller.width - width) / 2
            y: Math.max(48, (scroller.height - implicitHeight) / 2)
            spacing: 22

            KivoAppIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    text: qsTr("This Kivo account no longer exists")
                    textFormat: Text.PlainText
                    font: KivoFont.system(24, KivoFont.Bold)
                    color: KivoPalette.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                Text {
                    objectName: "explanation"
                    Layout.fillWidth: true
                    text: AccountActions.accountRemovedExplanation
                    textFormat: Text.PlainText
                    font: KivoFont.body
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "removedEmail"
                    Layout.fillWidth: true
                    visible: AccountActions.hasRemovedAccountEmail
                    text: AppState.removedAccountEmail
                    textFormat: Text.PlainText
                    font: KivoFont.system(11)
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 340
                Layout.preferredWidth: 340
                spacing: 12
                AccentButton {
                    id: exportButton
                    objectName: "exportButton"
                    isWide: true
                    enabled: AccountActions.hasEntries
                    text: qsTr("Export My Keys")
                    topPadding: 11
                    bottomPadding: 11
                    onClicked: exportFlow.request()
                    contentItem: RowLayout {
                        spacing: 7
                        Item { Layout.fillWidth: true }
                        KivoSymbol {
                            name: "square.and.arrow.up"
                            size: 14
                            color: exportButton.labelColor
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Text {
                            text: exportButton.text
                            textFormat: Text.PlainText
                            font: exportButton.font
                            color: exportButton.labelColor
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
                LinkButton {
                    objectName: "removeButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Remove from This Device")
                    font: KivoFont.system(13)
                    color: KivoPalette.danger
                    onClicked: removeAlert.open()
                }
            }
        }
    }

    ExportKeysFlow {
        id: exportFlow
    }

    KivoAlert {
        id: removeAlert
        objectName: "removeAlert"
        title: qsTr("Remove your codes from this device?")
        message: qsTr("Export your keys first if you still need them. After this, they're gone from this device.")
        buttons: [{ text: qsTr("Remove"), role: "destructive" }, { text: qsTr("Cancel"), role: "cancel" }]
        onButtonClicked: (index) => {
            if (buttons[index].role === "destructive")
                AccountActions.signOut()
        }
    }
}
