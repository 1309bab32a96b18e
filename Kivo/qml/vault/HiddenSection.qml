import QtQuick
import QtQuick.Layouts
import Kivo

// The entries hidden on this computer, folded under a header that always
// shows their number; each can be shown here again.
CardBackground {
    id: section
    property var presenter
    property var entries
    property bool expanded: false

    cornerRadius: 12
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        Item {
            id: header
            objectName: "hiddenHeader"
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 20
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: section.presenter.hiddenTitle + ", " + section.entries.count
            Accessible.onPressAction: section.expanded = !section.expanded
            Keys.onSpacePressed: section.expanded = !section.expanded
            Keys.onReturnPressed: section.expanded = !section.expanded

            RowLayout {
                id: headerRow
                x: 14
                width: parent.width - 28
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                KivoSymbol {
                    name: "chevron.right"
                    size: 10
                    color: KivoPalette.textSecondary
                    rotation: section.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
                Text {
                    text: section.presenter.hiddenTitle
                    textFormat: Text.PlainText
                    font: KivoFont.system(13, KivoFont.Semibold)
                    color: header.activeFocus ? KivoPalette.accent : KivoPalette.textPrimary
                }
                Text {
                    objectName: "hiddenCount"
                    text: section.entries.count
                    textFormat: Text.PlainText
                    font: KivoFont.system(13)
                    color: KivoPalette.textSecondary
                }
                Item { Layout.fillWidth: true }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: section.expanded = !section.expanded
            }
        }

        Repeater {
            model: section.expanded ? section.entries : null
            ColumnLayout {
                id: row
                required property string entryId
                required property string issuer
                required property string name
                required property string primaryLabel
                required property string symbolName
                required property color accentColor
                spacing: 0
                Layout.fillWidth: true
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: KivoPalette.divider
                }
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    ProviderTile {
                        size: 26
                        symbolName: row.symbolName
                        accentColor: row.accentColor
                        colored: false
                    }
                    ColumnLayout {
                        spacing: 1
                        Layout.fillWidth: true
                        Text {
                            text: row.primaryLabel
                            textFormat: Text.PlainText
                            font: KivoFont.system(13, KivoFont.Medium)
                            color: KivoPalette.textPrimary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Text {
                            visible: row.issuer.length > 0
                            text: row.name
                            textFormat: Text.PlainText
                            font: KivoFont.system(11.5)
                            color: KivoPalette.textSecondary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    GlassButton {
                        objectName: "showHereButton"
                        text: qsTr("Show on this device")
                        isCompact: true
                        enabled: section.presenter.canShowHere
                        Accessible.name: section.presenter.showHereAccessibleName(row.primaryLabel)
                        onClicked: section.presenter.showHere(row.entryId)
                    }
                }
            }
        }
    }
}
