import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The pairing sheet's content: the QR code and verification code another
// device scans and compares, the session's progress, and the approval of the
// other device when this computer gives the key. One view per opening: the
// presenter starts one session when the view appears and forgets the pairing
// when the view goes away.
Item {
    id: view
    property alias mode: presenter.mode
    readonly property alias presenter: presenter
    // The sheet should close; the presenter has already forgotten the pairing.
    signal dismissRequested()

    implicitWidth: 520
    implicitHeight: 640

    DevicePairingPresenter {
        id: presenter
        onDismissRequested: view.dismissRequested()
    }
    Component.onCompleted: presenter.open()
    Component.onDestruction: presenter.dismantle()

    KivoBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 464)
        spacing: 18

        Text {
            objectName: "pairingTitle"
            Layout.alignment: Qt.AlignHCenter
            text: presenter.title
            textFormat: Text.PlainText
            font: KivoFont.system(24, KivoFont.Heavy)
            color: KivoPalette.textPrimary
            Accessible.role: Accessible.Heading
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(420, implicitWidth)
            Layout.maximumWidth: 420
            text: presenter.explanation
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        // The code block: the QR code on white, or the spinner while there is none.
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 292
            implicitHeight: 292

            Rectangle {
                objectName: "pairingCodeCard"
                anchors.fill: parent
                visible: qrCode.moduleCount > 0
                radius: 24
                color: "white"
                border.width: 1
                border.color: KivoPalette.hairline

                // The view frames the code in white itself; its own 8 pt fits
                // inside this card's 16 pt so the modules span 260 pt.
                QRCodeView {
                    id: qrCode
                    objectName: "pairingQRCode"
                    anchors.centerIn: parent
                    width: 276
                    height: 276
                    text: presenter.qrPayload
                    Accessible.role: Accessible.Graphic
                    Accessible.name: qsTr("Setup QR code")
                }
            }

            ColumnLayout {
                anchors.centerIn: parent
                visible: qrCode.moduleCount <= 0
                spacing: 10

                // Drawn in the palette, so it shows in the dark too.
                ProgressSpinner {
                    objectName: "pairingSpinner"
                    Layout.alignment: Qt.AlignHCenter
                    size: 28
                    color: KivoPalette.textSecondary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Preparing secure setup QR code\u2026"
                    textFormat: Text.PlainText
                    font: KivoFont.callout
                    color: KivoPalette.textSecondary
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            visible: presenter.hasSession
            spacing: 6

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Verification code"
                textFormat: Text.PlainText
                font: KivoFont.caption
                color: KivoPalette.textSecondary
            }
            Text {
                objectName: "pairingVerificationCode"
                Layout.alignment: Qt.AlignHCenter
                text: presenter.verificationCode
                textFormat: Text.PlainText
                font: KivoFont.monospaced(30, KivoFont.Bold)
                color: KivoPalette.textPrimary
            }
        }

        NoticeCallout {
            objectName: "pairingError"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            Layout.preferredWidth: Math.min(420, implicitWidth)
            visible: presenter.errorMessage.length > 0
            message: presenter.errorMessage
        }

        Text {
            objectName: "pairingStatus"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            Layout.preferredWidth: Math.min(420, implicitWidth)
            visible: presenter.errorMessage.length === 0
            text: presenter.statusText
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.textSecondary
            horizontalAlignment: Text.AlignHCenter
            // The other device names itself: a long name without spaces breaks anywhere.
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            // As wide as its buttons, at most the column.
            Layout.fillWidth: false
            Layout.maximumWidth: column.width
            spacing: 12

            // Takes what the other two leave; a long device name is cut short.
            AccentButton {
                objectName: "pairingApprove"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                visible: presenter.showsApproveButton
                enabled: !presenter.isBusy
                text: presenter.approveButtonTitle
                onClicked: presenter.approve()
            }
            GlassButton {
                objectName: "pairingGenerate"
                Layout.minimumWidth: implicitWidth
                text: "Generate New Code"
                onClicked: presenter.generateNewCode()
            }
            GlassButton {
                objectName: "pairingClose"
                Layout.minimumWidth: implicitWidth
                text: "Close"
                onClicked: presenter.close()
            }
        }
    }
}
