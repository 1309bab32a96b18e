import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The window that asks for the user's password when Kivo checks that it is
// them: one question at a time, over the Kivo window that has the focus.
Window {
    id: window
    objectName: "passwordPrompt"
    title: qsTr("Kivo")
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: KivoPalette.backgroundTop
    width: 400
    height: Math.max(220, content.implicitHeight + 48)
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: height
    maximumHeight: height
    transientParent: PasswordPromptPresenter.parentWindow
    visible: PasswordPromptPresenter.isAsking

    Component.onCompleted: PasswordPromptPresenter.setPromptWindow(window)

    onVisibleChanged: {
        if (!visible)
            return
        const over = transientParent
        if (over) {
            x = over.x + Math.round((over.width - width) / 2)
            y = over.y + Math.round((over.height - height) / 3)
        } else {
            x = Math.round((Screen.width - width) / 2)
            y = Math.round((Screen.height - height) / 3)
        }
        field.clear()
        requestActivate()
        field.forceActiveFocus()
    }
    onClosing: (close) => {
        close.accepted = false
        window.cancel()
    }

    function submit() {
        const answer = field.text
        field.clear()
        PasswordPromptPresenter.submit(answer)
    }
    function cancel() {
        field.clear()
        PasswordPromptPresenter.cancel()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.cancel()
    }

    KivoBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            KivoAppIcon {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "passwordPromptTitle"
                    Layout.fillWidth: true
                    text: PasswordPromptPresenter.title
                    textFormat: Text.PlainText
                    font: KivoFont.system(14, KivoFont.Bold)
                    color: KivoPalette.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
                Text {
                    Layout.fillWidth: true
                    text: PasswordPromptPresenter.detail
                    textFormat: Text.PlainText
                    font: KivoFont.system(12)
                    color: KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }

        Repeater {
            model: PasswordPromptPresenter.messages
            delegate: Text {
                required property string modelData
                objectName: "passwordPromptMessage"
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                font: KivoFont.system(12)
                color: KivoPalette.warning
                wrapMode: Text.Wrap
            }
        }

        Text {
            Layout.topMargin: 6
            text: PasswordPromptPresenter.fieldLabel
            textFormat: Text.PlainText
            font: KivoFont.system(12, KivoFont.Medium)
            color: KivoPalette.textSecondary
        }
        KivoTextField {
            id: field
            objectName: "passwordField"
            Layout.fillWidth: true
            echoMode: PasswordPromptPresenter.echoesInput ? TextInput.Normal : TextInput.Password
            // A shown answer never reaches X11's PRIMARY selection.
            selectByMouse: false
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            Accessible.name: PasswordPromptPresenter.fieldLabel
            onAccepted: window.submit()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "passwordCancelButton"
                text: qsTr("Cancel")
                onClicked: window.cancel()
            }
            AccentButton {
                objectName: "passwordSubmitButton"
                text: qsTr("OK")
                onClicked: window.submit()
            }
        }
    }
}
