import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The vault is open but locked: asks once by itself when the screen can be
// seen, offers the same unlock on a button, shows the last failure, and lets
// the user log out instead.
Item {
    id: view
    objectName: "localVaultLockView"

    readonly property var hostWindow: view.Window.window
    // On screen for the user: this screen is up, in a window shown un-minimised
    // that has come to the front (under Wayland the window is mapped only then,
    // so the password window can sit over it).
    readonly property bool isSeen: view.visible && hostWindow !== null && hostWindow.visible
        && hostWindow.visibility !== Window.Minimized && hostWindow.visibility !== Window.Hidden
        && hostWindow.active

    AutomaticUnlock {
        id: automaticUnlock
        shown: view.isSeen
    }
    readonly property alias hasAttemptedAutomaticUnlock: automaticUnlock.hasAttempted

    Keys.onReturnPressed: AccountActions.unlockVault()
    Keys.onEnterPressed: AccountActions.unlockVault()
    focus: true

    GlassScreen {
        anchors.fill: parent
        maxWidth: 440

        KivoAppIcon {
            x: (parent.width - width) / 2
            width: 56
            height: 56
            Accessible.ignored: true
        }
        ColumnLayout {
            width: parent.width
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: qsTr("Unlock Kivo")
                textFormat: Text.PlainText
                font: KivoFont.system(26, KivoFont.Heavy)
                color: KivoPalette.textPrimary
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.Heading
            }
            Text {
                Layout.fillWidth: true
                text: AccountActions.localLockSubtitle
                textFormat: Text.PlainText
                font: KivoFont.system(13)
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        NoticeCallout {
            objectName: "errorCallout"
            width: parent.width
            visible: AppState.errorMessage.length > 0
            message: AppState.errorMessage
        }
        ColumnLayout {
            width: parent.width
            spacing: 10
            AccentButton {
                id: unlockButton
                objectName: "unlockButton"
                isWide: true
                text: AccountActions.localUnlockButton
                // Stays enabled while a request waits: each press asks again.
                onClicked: AccountActions.unlockVault()
                contentItem: RowLayout {
                    spacing: 7
                    Item { Layout.fillWidth: true }
                    KivoSymbol {
                        name: "touchid"
                        size: 13
                        color: unlockButton.labelColor
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Text {
                        Layout.topMargin: 3
                        Layout.bottomMargin: 3
                        text: unlockButton.text
                        textFormat: Text.PlainText
                        font: unlockButton.font
                        color: unlockButton.labelColor
                    }
                    Item { Layout.fillWidth: true }
                }
            }
            LinkButton {
                objectName: "logOutButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Log Out")
                color: KivoPalette.textSecondary
                onClicked: logOut.open()
            }
        }
    }

    LogOutConfirmation {
        id: logOut
    }
}
