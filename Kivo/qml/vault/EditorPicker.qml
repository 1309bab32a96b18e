import QtQuick
import QtQuick.Controls.Basic
import Kivo

// The editor's pop-up picker in the palette's colours, light and dark.
ComboBox {
    id: control
    implicitHeight: 30
    leftPadding: 10
    rightPadding: 28
    font: KivoFont.system(12)

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: KivoPalette.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: KivoSymbol {
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.right"
        size: 9
        rotation: 90
        color: KivoPalette.textSecondary
    }
    background: Rectangle {
        radius: 7
        color: KivoPalette.subtleFill
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? KivoPalette.accent : KivoPalette.hairline
    }
    delegate: ItemDelegate {
        id: choice
        required property int index
        required property var modelData
        width: control.width
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: choice.modelData
            textFormat: Text.PlainText
            font: control.font
            color: choice.highlighted ? KivoPalette.accentInkColor : KivoPalette.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: choice.highlighted ? KivoPalette.accent : "transparent"
        }
    }
    popup: Popup {
        y: control.height + 2
        width: control.width
        implicitHeight: contentItem.implicitHeight + 8
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        // The card fill may be see-through: the popup sits on the window's own colour.
        background: Rectangle {
            radius: 8
            color: KivoPalette.backgroundTop
            border.width: 1
            border.color: KivoPalette.hairline
        }
    }
}
