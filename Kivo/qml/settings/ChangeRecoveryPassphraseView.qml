import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The sheet that replaces the recovery passphrase: the new one typed twice,
// then, once changed, the new one shown so the user keeps it. Each
// presentation starts afresh.
KivoSheet {
    id: sheet
    property bool presenting: false
    // An item of the presenting window.
    property Item host: null
    // The open face's presenter, for tests and the harness.
    readonly property var presenter: faces.item ? faces.item.presenter : null

    sheetTitle: "Change Recovery Passphrase"
    transientParent: host ? host.Window.window : null
    visible: presenting && transientParent !== null
    width: 480
    height: faces.item ? faces.item.implicitHeight : 480
    minimumWidth: 480
    maximumWidth: 480
    minimumHeight: height
    maximumHeight: height

    // The presenter clears `presenting`.
    signal closeRequested()

    // Escape and the title bar close it too, except while the change runs
    // (like "Cancel"): the result is on its way.
    onDismissed: {
        if (!(presenter && presenter.isBusy))
            sheet.closeRequested()
    }

    Loader {
        id: faces
        anchors.fill: parent
        active: sheet.presenting
        sourceComponent: Item {
            id: content
            readonly property alias presenter: presenter
            implicitHeight: (presenter.hasResult ? resultFace.implicitHeight : formFace.implicitHeight) + 64

            ChangePassphrasePresenter {
                id: presenter
            }

            Shortcut {
                sequences: ["Return", "Enter"]
                onActivated: {
                    if (presenter.hasResult)
                        sheet.dismissed()
                    else if (presenter.canSubmit)
                        presenter.submit()
                }
            }

            // The form.
            ColumnLayout {
                id: formFace
                objectName: "changePassphraseForm"
                visible: !presenter.hasResult
                x: 32
                y: 32
                width: parent.width - 64
                spacing: 18
                Component.onCompleted: presenter.formAppeared()

                SymbolBadge {
                    symbolName: "key.fill"
                    symbolColor: KivoPalette.textPrimary
                }
                Text {
                    text: "Change Recovery Passphrase"
                    textFormat: Text.PlainText
                    font: KivoFont.system(24, KivoFont.Heavy)
                    color: KivoPalette.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: "Your entries and your other devices stay as they are. Only the passphrase for setting up new devices changes, and the old one stops working. You don't need the old passphrase for this."
                    textFormat: Text.PlainText
                    font: KivoFont.body
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    spacing: 10
                    Layout.maximumWidth: 400
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true

                    KivoTextField {
                        id: passphraseField
                        objectName: "newPassphraseField"
                        SecretField.enabled: true
                        placeholderText: "New Recovery Passphrase"
                        echoMode: TextInput.Password
                        showsWarning: presenter.passphraseFieldWarns
                        focus: true
                        Layout.fillWidth: true
                        onTextChanged: presenter.passphrase = text
                    }
                    KivoTextField {
                        objectName: "confirmPassphraseField"
                        SecretField.enabled: true
                        placeholderText: "Confirm New Passphrase"
                        echoMode: TextInput.Password
                        showsWarning: presenter.confirmFieldWarns
                        Layout.fillWidth: true
                        onTextChanged: presenter.confirmPassphrase = text
                    }
                    Text {
                        objectName: "passphraseHint"
                        text: presenter.hint
                        textFormat: Text.PlainText
                        font: KivoFont.caption
                        color: presenter.hintWarns ? KivoPalette.warning : KivoPalette.textSecondary
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                NoticeCallout {
                    objectName: "changePassphraseError"
                    readonly property string text: message
                    visible: presenter.formMessage.length > 0
                    message: presenter.formMessage
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    spacing: 10
                    Layout.maximumWidth: 400
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true

                    AccentButton {
                        id: submitButton
                        objectName: "submitPassphraseButton"
                        isWide: true
                        text: presenter.submitTitle
                        enabled: presenter.canSubmit
                        onClicked: presenter.submit()
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            BusyIndicator {
                                visible: presenter.isBusy
                                running: visible
                                Layout.preferredWidth: 14
                                Layout.preferredHeight: 14
                            }
                            Text {
                                text: submitButton.text
                                textFormat: Text.PlainText
                                font: submitButton.font
                                color: submitButton.labelColor
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    GlassButton {
                        objectName: "cancelChangeButton"
                        isWide: true
                        text: "Cancel"
                        enabled: !presenter.isBusy
                        onClicked: sheet.dismissed()
                    }
                }
            }

            // The result.
            ColumnLayout {
                id: resultFace
                objectName: "changePassphraseResult"
                visible: presenter.hasResult
                x: 32
                y: 32
                width: parent.width - 64
                spacing: 18

                SymbolBadge {
                    symbolName: "checkmark.shield.fill"
                    symbolColor: KivoPalette.success
                }
                Text {
                    text: "Passphrase Changed"
                    textFormat: Text.PlainText
                    font: KivoFont.system(24, KivoFont.Heavy)
                    color: KivoPalette.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: "Keep the new passphrase somewhere safe, e.g. in your password manager. If you forget it and lose all your devices, your vault can't be recovered."
                    textFormat: Text.PlainText
                    font: KivoFont.body
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                // A plain label: a mouse selection would publish the passphrase
                // to the unconcealed PRIMARY selection; "Copy Passphrase" copies
                // it concealed.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: passphraseText.implicitHeight + 28
                    radius: 12
                    color: KivoPalette.cardFill
                    border.width: 1
                    border.color: KivoPalette.hairline

                    Text {
                        id: passphraseText
                        objectName: "newPassphraseText"
                        x: 14
                        y: 14
                        width: parent.width - 28
                        text: presenter.resultText
                        textFormat: Text.PlainText
                        font: presenter.isResultHidden ? KivoFont.body : KivoFont.monospaced(13)
                        color: presenter.isResultHidden ? KivoPalette.textSecondary : KivoPalette.textPrimary
                        wrapMode: Text.WrapAnywhere
                    }
                }
                NoticeCallout {
                    visible: presenter.resultMessage.length > 0
                    message: presenter.resultMessage
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    spacing: 10
                    Layout.maximumWidth: 400
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true

                    GlassButton {
                        objectName: "copyPassphraseButton"
                        isWide: true
                        text: presenter.isCopied ? "Copied" : "Copy Passphrase"
                        enabled: !presenter.isResultHidden
                        onClicked: presenter.copyPassphrase()
                    }
                    GlassButton {
                        objectName: "changeDoneButton"
                        isWide: true
                        text: "Done"
                        onClicked: sheet.dismissed()
                        background: Rectangle {
                            radius: 9
                            color: KivoPalette.cardFill
                            border.width: 2
                            border.color: KivoPalette.accent
                        }
                    }
                }
            }
        }
    }
}
