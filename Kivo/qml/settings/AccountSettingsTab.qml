import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The Account tab: who is signed in, the password-reset e-mail, logging out
// and deleting the account, with the state's messages under the buttons.
Item {
    id: tab
    objectName: "accountSettingsTab"
    implicitWidth: 540
    implicitHeight: 430
    readonly property alias deletionAlert: deletionAlert

    // The log-out confirmation and the guarded export answer these.
    signal logOutRequested()
    signal exportRequested()

    AccountSettingsPresenter {
        id: presenter
    }

    SettingsPage {
        anchors.fill: parent

        SettingsSection {
            visible: !presenter.isSignedIn
            SettingsHint {
                objectName: "signedOutHint"
                text: presenter.signedOutHint
            }
        }

        SettingsSection {
            visible: presenter.isSignedIn
            SettingsRow {
                label: "Signed in as"
                // Not a secret: the address may be selected and copied.
                TextEdit {
                    objectName: "signedInEmail"
                    text: presenter.email
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font: KivoFont.system(13)
                    color: KivoPalette.textSecondary
                    selectionColor: KivoPalette.accent
                    selectedTextColor: KivoPalette.accentInkColor
                }
            }
        }

        SettingsSection {
            visible: presenter.isSignedIn
            SettingsRow {
                label: "Password"
                SettingsButton {
                    objectName: "passwordResetButton"
                    text: "Send Password Reset Email"
                    enabled: presenter.canSendPasswordReset
                    onClicked: presenter.sendPasswordReset()
                }
            }
        }

        SettingsSection {
            visible: presenter.isSignedIn
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumHeight: 26
                SettingsButton {
                    objectName: "accountLogOutButton"
                    text: "Log Out…"
                    onClicked: tab.logOutRequested()
                }
                Item {
                    Layout.fillWidth: true
                }
                LinkButton {
                    objectName: "deleteAccountButton"
                    text: "Delete Account…"
                    color: KivoPalette.danger
                    font: KivoFont.system(13)
                    onClicked: deletionAlert.open()
                }
            }
            footerItems: [
                NoticeCallout {
                    objectName: "accountError"
                    visible: presenter.errorMessage.length > 0
                    message: presenter.errorMessage
                    Layout.fillWidth: true
                },
                Text {
                    objectName: "accountInfo"
                    visible: presenter.infoMessage.length > 0
                    text: presenter.infoMessage
                    textFormat: Text.PlainText
                    font: KivoFont.caption
                    color: KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                },
                LegalLinksView {}
            ]
        }
    }

    KivoAlert {
        id: deletionAlert
        objectName: "deleteAccountAlert"
        title: "Delete your Kivo account?"
        message: "This permanently deletes your account and all synced entries on every device. It can't be undone. Export your keys first if you want to keep them."
        buttons: presenter.offersExportFirst
            ? [{ text: "Export Keys First", role: "normal" },
               { text: "Delete Account", role: "destructive" },
               { text: "Cancel", role: "cancel" }]
            : [{ text: "Delete Account", role: "destructive" },
               { text: "Cancel", role: "cancel" }]
        onButtonClicked: (index) => {
            const role = buttons[index].role
            if (role === "normal")
                tab.exportRequested()
            else if (role === "destructive")
                presenter.deleteAccount()
        }
    }

    onLogOutRequested: logOut.open()
    onExportRequested: exportFlow.request()

    LogOutConfirmation {
        id: logOut
    }
    ExportKeysFlow {
        id: exportFlow
    }
}
