import QtQuick
import QtQuick.Layouts
import Kivo

// The General tab: the appearance choice. It writes the preference and
// nothing else; every window follows the preference at once.
Item {
    id: tab
    implicitWidth: 540
    implicitHeight: column.implicitHeight + 48

    GeneralSettingsPresenter {
        id: presenter
    }

    KivoBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: tab.width - 48
        spacing: 10

        Text {
            text: "Appearance"
            textFormat: Text.PlainText
            font: KivoFont.headline
            color: KivoPalette.textPrimary
            Accessible.role: Accessible.Heading
        }
        CardBackground {
            cornerRadius: 12
            Layout.fillWidth: true
            implicitHeight: tiles.implicitHeight + 32

            Row {
                id: tiles
                anchors.centerIn: parent
                spacing: 22

                Repeater {
                    model: presenter.choices
                    AppearanceTile {
                        required property string modelData
                        objectName: "appearanceTile-" + modelData
                        choice: modelData
                        title: presenter.title(modelData)
                        isSelected: presenter.selected === modelData
                        ringColor: presenter.selectionColor
                        onClicked: presenter.choose(modelData)
                    }
                }
            }
        }
        Text {
            text: presenter.caption
            textFormat: Text.PlainText
            font: KivoFont.caption
            color: KivoPalette.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
