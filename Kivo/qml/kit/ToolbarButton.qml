import QtQuick
import QtQuick.Layouts
import Kivo

// A toolbar's button: GlassButton's look with a symbol before the label and a
// hint on hover. It is made of plain Qt Quick items, so that a toolbar in a
// window's first frame does not load Qt Quick Controls.
Item {
    id: button
    property string text
    // What the button shows; `text` unless a narrow toolbar shortens or drops it.
    property string label: text
    property string symbol
    property real symbolSize: 13
    property string hint
    property font font: KivoFont.system(13, KivoFont.Medium)
    readonly property bool hovered: mouse.containsMouse
    readonly property bool down: mouse.pressed

    signal clicked()

    implicitWidth: content.implicitWidth + 10 + 14
    implicitHeight: content.implicitHeight + 7 + 7
    opacity: !enabled ? 0.45 : (down ? 0.7 : 1)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            button.clicked()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: KivoPalette.cardFill
        border.width: 1
        border.color: KivoPalette.hairline
    }
    RowLayout {
        id: content
        x: 10
        y: 7
        height: parent.height - 14
        spacing: 6
        KivoSymbol {
            name: button.symbol
            size: button.symbolSize
            color: KivoPalette.textPrimary
        }
        Text {
            visible: button.label.length > 0
            text: button.label
            textFormat: Text.PlainText
            font: button.font
            color: KivoPalette.textPrimary
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    HoverHint {
        text: button.hint
        shown: button.hovered
    }
}
