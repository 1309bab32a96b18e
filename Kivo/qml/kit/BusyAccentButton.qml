import QtQuick
import QtQuick.Layouts
import Kivo

// The accent button that starts a form's work: while the work runs, a spinner
// stands before its label.
AccentButton {
    id: control
    property bool isBusy: false

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        ProgressSpinner {
            visible: control.isBusy
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            Layout.topMargin: 3
            Layout.bottomMargin: 3
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.labelColor
        }
        Item { Layout.fillWidth: true }
    }
}
