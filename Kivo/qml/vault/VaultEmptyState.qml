import QtQuick
import QtQuick.Layouts
import Kivo

// The welcome card of an empty vault, with the two ways to add the first entry.
CardBackground {
    id: card
    property var presenter
    signal addRequested()
    signal importRequested()

    cornerRadius: 18
    implicitWidth: 500
    implicitHeight: column.implicitHeight + 64

    ColumnLayout {
        id: column
        x: 32
        y: 32
        width: parent.width - 64
        spacing: 14

        KivoAppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Accessible.ignored: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("No providers yet")
            textFormat: Text.PlainText
            font: KivoFont.system(18, KivoFont.Semibold)
            color: KivoPalette.textPrimary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 380
            Layout.fillWidth: true
            text: qsTr("Add your first two-factor code. Paste a setup key, or import the QR code a website shows you straight from the screen.")
            textFormat: Text.PlainText
            font: KivoFont.system(13)
            color: KivoPalette.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            enabled: card.presenter.writable
            AccentButton {
                objectName: "emptyAddButton"
                text: qsTr("Add Provider")
                onClicked: card.addRequested()
            }
            GlassButton {
                objectName: "emptyImportButton"
                text: card.presenter.isImportingQR ? qsTr("Importing…") : qsTr("Import QR from Screen")
                enabled: card.presenter.canImport
                onClicked: card.importRequested()
            }
        }
    }
}
