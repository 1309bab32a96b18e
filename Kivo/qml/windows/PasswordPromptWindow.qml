import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The window that asks for the user's password when Kivo checks that it is
// them: one question at a time, over the Kivo window that has the focus. It
// stays open while the answer is checked and asks again after a refused one.
// The typed text never reaches a script: the presenter reads and empties the
// field itself.
Window {
    id: window
    objectName: "passwordPrompt"
    title: qsTr("Kivo")
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: KivoPalette.backgroundTop
    width: 400
    minimumWidth: 400
    maximumWidth: 400
    transientParent: PasswordPromptPresenter.parentWindow
    visible: PasswordPromptPresenter.isAsking

    // Exactly as tall as its content, also when a message comes in while it
    // shows. The limits move first, so a window manager never holds the
    // window to the old ones.
    readonly property int fittingHeight: Math.max(220, content.implicitHeight + 48)
    onFittingHeightChanged: fitContent()
    function fitContent() {
        if (fittingHeight > height) {
            maximumHeight = fittingHeight
            height = fittingHeight
            minimumHeight = fittingHeight
        } else {
            minimumHeight = fittingHeight
            height = fittingHeight
            maximumHeight = fittingHeight
        }
    }

    Component.onCompleted: {
        fitContent()
        PasswordPromptPresenter.setPromptWindow(window)
        PasswordPromptPresenter.setAnswerField(field)
    }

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
        requestActivate()
        field.forceActiveFocus()
    }
    onClosing: (close) => {
        close.accepted = false
        window.cancel()
    }

    function submit() {
        PasswordPromptPresenter.submit()
    }
    function cancel() {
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
                    objectName: "passwordPromptDetail"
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
            enabled: !PasswordPromptPresenter.isChecking
            Accessible.name: PasswordPromptPresenter.fieldLabel
            onAccepted: window.submit()
            // Asked again: after a refused answer, or the system's next question.
            onEnabledChanged: {
                if (enabled && window.visible)
                    forceActiveFocus()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            // While the answer is checked (PAM may take a few seconds to
            // refuse one); Cancel still gives up.
            ProgressSpinner {
                objectName: "passwordCheckingSpinner"
                visible: PasswordPromptPresenter.isChecking
                color: KivoPalette.textSecondary
                Layout.alignment: Qt.AlignVCenter
                Accessible.ignored: true
            }
            Text {
                objectName: "passwordCheckingText"
                visible: PasswordPromptPresenter.isChecking
                text: qsTr("Checking…")
                textFormat: Text.PlainText
                font: KivoFont.system(12)
                color: KivoPalette.textSecondary
                Layout.alignment: Qt.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "passwordCancelButton"
                text: qsTr("Cancel")
                onClicked: window.cancel()
            }
            AccentButton {
                objectName: "passwordSubmitButton"
                text: qsTr("OK")
                enabled: !PasswordPromptPresenter.isChecking
                onClicked: window.submit()
            }
        }
    }
}
