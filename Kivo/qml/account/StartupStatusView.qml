import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// While the account is checked after launch: a spinner, or the card that says
// the backend cannot be reached, with "Try Again" and "Log Out".
Item {
    id: view
    objectName: "startupStatusView"
    // An empty message still shows the card.
    readonly property bool showsError: AccountActions.hasStartupError

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 420)
        spacing: 16

        // Checking
        ProgressSpinner {
            objectName: "startupSpinner"
            visible: !view.showsError
            Layout.alignment: Qt.AlignHCenter
            size: 28
            color: KivoPalette.textSecondary
        }
        Text {
            visible: !view.showsError
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Checking account status…")
            textFormat: Text.PlainText
            font: KivoFont.system(12)
            color: KivoPalette.textSecondary
        }

        // Cannot reach
        KivoSymbol {
            visible: view.showsError
            Layout.alignment: Qt.AlignHCenter
            name: "wifi.exclamationmark"
            size: 34
            color: KivoPalette.textSecondary
        }
        Text {
            objectName: "startupErrorTitle"
            visible: view.showsError
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Can't reach Kivo right now")
            textFormat: Text.PlainText
            font: KivoFont.system(17, KivoFont.Semibold)
            color: KivoPalette.textPrimary
            Accessible.role: Accessible.Heading
        }
        Text {
            objectName: "startupErrorMessage"
            visible: view.showsError
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 380
            Layout.fillWidth: true
            text: AppState.startupErrorMessage
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            visible: view.showsError
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Kivo keeps retrying automatically.")
            textFormat: Text.PlainText
            font: KivoFont.system(11)
            color: KivoPalette.textSecondary
        }
        RowLayout {
            visible: view.showsError
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            spacing: 12

            AccentButton {
                id: retry
                objectName: "tryAgainButton"
                text: qsTr("Try Again")
                enabled: !AppState.isRefreshingAccount
                onClicked: AccountActions.retryStartup()
                contentItem: Item {
                    implicitWidth: label.implicitWidth
                    implicitHeight: label.implicitHeight
                    Text {
                        id: label
                        anchors.centerIn: parent
                        visible: !AppState.isRefreshingAccount
                        text: retry.text
                        textFormat: Text.PlainText
                        font: retry.font
                        color: retry.labelColor
                    }
                    ProgressSpinner {
                        anchors.centerIn: parent
                        visible: AppState.isRefreshingAccount
                    }
                }
            }
            GlassButton {
                objectName: "logOutButton"
                text: qsTr("Log Out")
                onClicked: logOut.open()
            }
        }
    }

    LogOutConfirmation {
        id: logOut
    }
}
