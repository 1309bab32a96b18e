import QtQuick
import QtQuick.Layouts
import Kivo

// The content of the backup sheet shown right after the recovery passphrase
// was set up on this device: the passphrase once more, a concealed copy for a
// password manager, and "Not Now". The passphrase cannot be selected with the
// mouse: on X11 a selection would publish it unconcealed to the primary selection.
Item {
    id: view
    objectName: "recoveryPhraseBackupView"
    implicitWidth: 580
    implicitHeight: 500

    RecoveryBackupPresenter {
        id: backup
        objectName: "recoveryBackupPresenter"
    }
    readonly property alias presenter: backup

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 460)
        spacing: 20

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 60
            Layout.preferredHeight: 60
            radius: 14
            color: KivoPalette.subtleFill
            KivoSymbol {
                anchors.centerIn: parent
                name: "key.fill"
                size: 24
                color: KivoPalette.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: qsTr("Back Up Recovery Passphrase")
                textFormat: Text.PlainText
                font: KivoFont.system(24, KivoFont.Heavy)
                color: KivoPalette.textPrimary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 420
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("This is the fallback secret for your Kivo account. Save it now so you can recover access even if no trusted device is left.")
                textFormat: Text.PlainText
                font: KivoFont.system(13)
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Recovery Passphrase")
                textFormat: Text.PlainText
                font: KivoFont.system(11, KivoFont.Semibold)
                color: KivoPalette.textSecondary
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: passphraseText.implicitHeight + 32
                radius: 14
                color: KivoPalette.cardFill
                border.width: 1
                border.color: KivoPalette.hairline
                // Plain text: never selectable, so it never reaches a selection.
                Text {
                    id: passphraseText
                    objectName: "passphraseText"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 16
                    text: backup.passphrase
                    textFormat: Text.PlainText
                    font: KivoFont.monospaced(13)
                    color: KivoPalette.textPrimary
                    wrapMode: Text.WrapAnywhere
                    Accessible.name: qsTr("Recovery Passphrase")
                }
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            GlassButton {
                objectName: "copyButton"
                Layout.alignment: Qt.AlignHCenter
                text: backup.copied ? qsTr("Copied") : qsTr("Copy for Manual Backup")
                onClicked: backup.copy()
            }
            LinkButton {
                objectName: "notNowButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Not Now")
                color: KivoPalette.textSecondary
                onClicked: backup.dismiss()
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Trusted-device setup remains the normal way to add another device. This passphrase is fallback only.")
            textFormat: Text.PlainText
            font: KivoFont.system(10)
            color: KivoPalette.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
