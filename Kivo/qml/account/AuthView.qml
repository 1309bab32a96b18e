import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// Sign in to an existing account or create one; in re-authentication mode the
// same form signs in again after the stored sign-in expired.
Item {
    id: view
    objectName: "authView"
    property string initialEmail: ""
    property bool isReauthentication: false
    // Shows "Cancel" when set; called by it.
    property var cancelAction: null
    readonly property alias presenter: form

    AuthPresenter {
        id: form
        isReauthentication: view.isReauthentication
        Component.onCompleted: prefill(view.initialEmail)
    }

    Keys.onReturnPressed: form.submit()
    Keys.onEnterPressed: form.submit()

    GlassScreen {
        anchors.fill: parent
        maxWidth: 420
        // The sign-in-again sheet is 560 high: its card fits without scrolling.
        outerMargin: view.isReauthentication ? 12 : 44

        // Head
        ColumnLayout {
            width: parent.width
            spacing: 12
            KivoAppIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "authTitle"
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
                    visible: form.subtitle.length > 0
                    text: form.subtitle
                    textFormat: Text.PlainText
                    font: KivoFont.system(13)
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }

        // Mode picker
        Rectangle {
            id: picker
            visible: !view.isReauthentication
            width: parent.width
            height: 30
            radius: 8
            color: KivoPalette.subtleFill
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Account")

            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: [AuthPresenter.SignIn, AuthPresenter.Register]
                    delegate: AbstractButton {
                        required property int modelData
                        readonly property bool selected: form.mode === modelData
                        objectName: modelData === AuthPresenter.SignIn ? "signInSegment" : "registerSegment"
                        width: (picker.width - 4) / 2
                        height: picker.height - 4
                        checkable: true
                        checked: selected
                        text: form.modeLabel(modelData)
                        Accessible.role: Accessible.PageTab
                        onClicked: form.mode = modelData
                        background: Rectangle {
                            radius: 6
                            color: parent.selected ? KivoPalette.cardFill : "transparent"
                            border.width: parent.selected ? 1 : 0
                            border.color: KivoPalette.hairline
                        }
                        contentItem: Text {
                            text: parent.text
                            textFormat: Text.PlainText
                            font: KivoFont.system(12, parent.selected ? KivoFont.Semibold : KivoFont.Medium)
                            color: parent.selected ? KivoPalette.textPrimary : KivoPalette.textSecondary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }

        // Fields
        ColumnLayout {
            width: parent.width
            spacing: 14
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: qsTr("Email")
                    textFormat: Text.PlainText
                    font: KivoFont.system(12, KivoFont.Semibold)
                    color: KivoPalette.textSecondary
                }
                KivoTextField {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    focus: true
                    text: form.email
                    onTextEdited: form.email = text
                    placeholderText: form.emailPlaceholder
                    // Flags added, not or-ed: the QML compiler makes the sum a constant
                    // (| is left to the interpreter, slow at its first Qt enum).
                    inputMethodHints: Qt.ImhEmailCharactersOnly + Qt.ImhNoPredictiveText + Qt.ImhNoAutoUppercase
                    showsWarning: form.emailCaption.length > 0
                    Accessible.name: qsTr("Email")
                    onAccepted: form.submit()
                }
                Text {
                    objectName: "emailCaption"
                    Layout.fillWidth: true
                    visible: form.emailCaption.length > 0
                    text: form.emailCaption
                    textFormat: Text.PlainText
                    font: KivoFont.system(11)
                    color: KivoPalette.warning
                    wrapMode: Text.Wrap
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: qsTr("Password")
                    textFormat: Text.PlainText
                    font: KivoFont.system(12, KivoFont.Semibold)
                    color: KivoPalette.textSecondary
                }
                KivoTextField {
                    id: passwordField
                    objectName: "passwordField"
                    SecretField.enabled: true
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    text: form.password
                    onTextEdited: form.password = text
                    placeholderText: form.passwordPlaceholder
                    inputMethodHints: Qt.ImhHiddenText + Qt.ImhSensitiveData + Qt.ImhNoPredictiveText
                    showsWarning: form.passwordWarning
                    Accessible.name: qsTr("Password")
                    onAccepted: form.submit()
                }
                Text {
                    objectName: "passwordCaption"
                    Layout.fillWidth: true
                    visible: form.mode === AuthPresenter.Register && !view.isReauthentication
                    text: form.passwordCaption
                    textFormat: Text.PlainText
                    font: KivoFont.system(11)
                    color: form.isPasswordTooShort ? KivoPalette.warning : KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                }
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
            spacing: 12

            BusyAccentButton {
                objectName: "primaryButton"
                isWide: true
                isBusy: form.isBusy
                enabled: form.canSubmit
                text: form.primaryLabel
                onClicked: form.submit()
            }
            LinkButton {
                objectName: "forgotPasswordButton"
                Layout.alignment: Qt.AlignHCenter
                visible: form.mode === AuthPresenter.SignIn || view.isReauthentication
                enabled: !form.isBusy
                text: qsTr("Forgot password?")
                color: KivoPalette.accent
                onClicked: form.requestPasswordReset()
            }
            LinkButton {
                objectName: "cancelButton"
                Layout.alignment: Qt.AlignHCenter
                visible: view.cancelAction !== null
                text: qsTr("Cancel")
                color: KivoPalette.textSecondary
                onClicked: view.cancelAction()
            }
            Text {
                objectName: "footnote"
                Layout.fillWidth: true
                text: form.footnote
                textFormat: Text.PlainText
                font: KivoFont.system(11)
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            LegalLinksView {
                Layout.alignment: Qt.AlignHCenter
                visible: form.mode === AuthPresenter.Register && !view.isReauthentication
                tint: KivoPalette.accent
            }
        }
    }
}
