import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// Both recovery phases on one screen: set up the passphrase on the account's
// first device, or unlock this device with it.
Item {
    id: view
    objectName: "recoveryView"
    readonly property alias presenter: form

    RecoveryPresenter {
        id: form
    }

    Keys.onReturnPressed: form.submit()
    Keys.onEnterPressed: form.submit()

    GlassScreen {
        anchors.fill: parent
        maxWidth: 460

        Rectangle {
            x: (parent.width - width) / 2
            width: 64
            height: 64
            radius: 14
            color: KivoPalette.subtleFill
            KivoSymbol {
                anchors.centerIn: parent
                name: form.badgeSymbol
                size: 26
                color: KivoPalette.accent
            }
        }
        ColumnLayout {
            width: parent.width
            spacing: 6
            Text {
                objectName: "recoveryTitle"
                Layout.fillWidth: true
                text: form.title
                textFormat: Text.PlainText
                font: KivoFont.system(26, KivoFont.Heavy)
                color: KivoPalette.textPrimary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Text {
                Layout.fillWidth: true
                text: form.subtitle
                textFormat: Text.PlainText
                font: KivoFont.system(13)
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            width: parent.width
            spacing: 10
            KivoTextField {
                objectName: "passphraseField"
                SecretField.enabled: true
                Layout.fillWidth: true
                focus: true
                echoMode: TextInput.Password
                placeholderText: qsTr("Recovery Passphrase")
                text: form.passphrase
                onTextEdited: form.passphrase = text
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                showsWarning: AppState.errorMessage.length > 0
                Accessible.name: qsTr("Recovery Passphrase")
                onAccepted: form.submit()
            }
            KivoTextField {
                objectName: "confirmPassphraseField"
                SecretField.enabled: true
                Layout.fillWidth: true
                visible: form.isSetupMode
                echoMode: TextInput.Password
                placeholderText: qsTr("Confirm Recovery Passphrase")
                text: form.confirmPassphrase
                onTextEdited: form.confirmPassphrase = text
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                showsWarning: !form.passphrasesMatch
                Accessible.name: qsTr("Confirm Recovery Passphrase")
                onAccepted: form.submit()
            }
            Text {
                objectName: "passphraseHint"
                Layout.fillWidth: true
                visible: form.isSetupMode
                text: form.passphraseHint
                textFormat: Text.PlainText
                font: KivoFont.system(11)
                color: form.hintIsWarning ? KivoPalette.warning : KivoPalette.textSecondary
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
        InfoNote {
            objectName: "infoNote"
            width: parent.width
            visible: AppState.infoMessage.length > 0
            message: AppState.infoMessage
        }
        ColumnLayout {
            width: parent.width
            spacing: 10
            BusyAccentButton {
                objectName: "primaryButton"
                isWide: true
                isBusy: form.isBusy
                enabled: form.canSubmit
                text: form.primaryLabel
                onClicked: form.submit()
            }
            GlassButton {
                objectName: "useTrustedDeviceButton"
                isWide: true
                visible: !form.isSetupMode
                text: qsTr("Use Trusted iPhone or iPad")
                onClicked: view.presentingPairing = true
            }
            LinkButton {
                objectName: "logOutButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                text: qsTr("Log Out")
                color: KivoPalette.textSecondary
                onClicked: logOut.open()
            }
        }
    }

    LogOutConfirmation {
        id: logOut
    }

    // Receiving the vault key from a trusted phone; closing the sheet by any
    // means forgets the pairing.
    property bool presentingPairing: false
    DevicePairingSheet {
        transientParent: view.Window.window
        mode: DevicePairingPresenter.Receiving
        presenting: view.presentingPairing
        onCloseRequested: view.presentingPairing = false
    }
}
