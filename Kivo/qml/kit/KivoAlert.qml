import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Kivo

// A confirmation inside the presenting window. `buttons` in the order they
// show, each { text, role } with role "destructive", "cancel" or "normal";
// `buttonClicked(index)` tells which one ended it. Escape and a click outside
// choose the "cancel" button, which also has the focus when the alert opens.
Popup {
    id: alert
    property string title
    property string message
    property var buttons: []

    signal buttonClicked(int index)

    readonly property int cancelIndex: {
        for (let i = 0; i < buttons.length; ++i) {
            if (buttons[i].role === "cancel")
                return i
        }
        return -1
    }
    property int chosenIndex: -1

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(340, parent ? parent.width - 48 : 340)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 22

    onAboutToShow: chosenIndex = -1
    onOpened: {
        const cancel = buttonRepeater.itemAt(cancelIndex)
        if (cancel)
            cancel.forceActiveFocus()
    }
    onClosed: {
        const index = chosenIndex >= 0 ? chosenIndex : cancelIndex
        if (index >= 0)
            alert.buttonClicked(index)
    }

    function choose(index) {
        chosenIndex = index
        close()
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, KivoPalette.dark ? 0.45 : 0.25)
    }
    // The card fill may be translucent: an alert sits on the window's own
    // background so nothing behind the dimming shows through.
    background: Rectangle {
        radius: 14
        color: KivoPalette.backgroundTop
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: KivoPalette.cardFill
            border.width: 1
            border.color: KivoPalette.hairline
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        KivoAppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: alert.title
            textFormat: Text.PlainText
            font: KivoFont.system(14, KivoFont.Bold)
            color: KivoPalette.textPrimary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.Heading
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: alert.message
            textFormat: Text.PlainText
            font: KivoFont.system(12)
            color: KivoPalette.textSecondary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        GridLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            // Side by side for two, stacked for three.
            columns: alert.buttons.length <= 2 ? Math.max(1, alert.buttons.length) : 1
            rowSpacing: 8
            columnSpacing: 8

            Repeater {
                id: buttonRepeater
                model: alert.buttons
                delegate: GlassButton {
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    isWide: true
                    objectName: "alertButton" + index
                    text: modelData.text
                    labelColor: modelData.role === "destructive" ? KivoPalette.danger : KivoPalette.textPrimary
                    activeFocusOnTab: true
                    onClicked: alert.choose(index)
                    Keys.onReturnPressed: alert.choose(index)
                    Keys.onEnterPressed: alert.choose(index)
                    // The focused button carries the accent ring, so Return is never a surprise.
                    background: Rectangle {
                        radius: 9
                        color: KivoPalette.subtleFill
                        border.width: parent.activeFocus ? 2 : 1
                        border.color: parent.activeFocus ? KivoPalette.accent : KivoPalette.hairline
                    }
                }
            }
        }
    }
}
