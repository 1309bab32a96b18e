import QtQuick
import QtQuick.Controls.Basic
import Kivo

// One choice of the appearance picker: a miniature of the look, ringed while
// selected, and its title.
AbstractButton {
    id: tile
    property string choice: "system"
    property string title
    property bool isSelected: false
    property color ringColor: KivoPalette.accent

    padding: 0
    hoverEnabled: false
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: isSelected
    Accessible.selectable: true

    contentItem: Column {
        spacing: 7

        // The ring, 3 points round the preview.
        Rectangle {
            objectName: "selectionRing"
            width: 92 + 6
            height: 60 + 6
            radius: 11
            color: "transparent"
            border.width: 3
            border.color: tile.isSelected ? tile.ringColor : "transparent"

            Item {
                id: preview
                x: 3
                y: 3
                width: 92
                height: 60

                Item {
                    visible: tile.choice === "system"
                    anchors.fill: parent
                    Item {
                        width: 46
                        height: parent.height
                        clip: true
                        MiniWindow {
                            width: 46
                            height: parent.height
                            bleedRight: 12
                        }
                    }
                    Item {
                        x: 46
                        width: 46
                        height: parent.height
                        clip: true
                        MiniWindow {
                            width: 46
                            height: parent.height
                            dark: true
                            bleedLeft: 12
                        }
                    }
                }
                MiniWindow {
                    visible: tile.choice !== "system"
                    anchors.fill: parent
                    dark: tile.choice === "dark"
                }
                // The edge, in the primary text colour at 12 %.
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(KivoPalette.textPrimary.r, KivoPalette.textPrimary.g,
                                          KivoPalette.textPrimary.b, 0.12)
                }
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tile.title
            textFormat: Text.PlainText
            font: KivoFont.system(12, tile.isSelected ? KivoFont.Semibold : KivoFont.Regular)
            color: KivoPalette.textPrimary
        }
    }
    background: Item {}
}
