import QtQuick
import QtQuick.Layouts
import Kivo

// Stands in for the vault screen while it is being built: the mark, the
// state's info message and how many entries the vault holds.
Item {
    id: view
    objectName: "interimVaultView"

    EntryListModel {
        id: entries
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 420)
        spacing: 14

        KivoMark {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 46
            Layout.preferredHeight: 60
            color: KivoPalette.accent
            Accessible.ignored: true
        }
        Text {
            objectName: "entryCount"
            Layout.fillWidth: true
            text: entries.count === 0 ? qsTr("Your vault is empty")
                : entries.count === 1 ? qsTr("1 entry in your vault")
                : qsTr("%1 entries in your vault").arg(entries.count)
            textFormat: Text.PlainText
            font: KivoFont.system(20, KivoFont.Semibold)
            color: KivoPalette.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        InfoNote {
            objectName: "infoMessage"
            Layout.fillWidth: true
            visible: message.length > 0
            message: AppState.infoMessage
        }
    }
}
