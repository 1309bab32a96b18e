import QtQuick
import QtQuick.Controls.Basic
import Kivo

// What a HoverHint shows while it is made: a Controls tooltip over the hint's
// parent (the bubble fills the hint, which fills its parent), its text drawn
// as plain text. A tooltip of its own, not the shared attached one, so that
// its label is ours; it opens once the hint's delay has passed (a declared
// tooltip applies `delay` only through the attached properties).
Item {
    id: bubble
    property HoverHint hint: null
    readonly property alias tip: tip

    anchors.fill: parent

    ToolTip {
        id: tip
        text: bubble.hint ? bubble.hint.text : ""
        contentItem: Text {
            objectName: "hoverHintText"
            text: tip.text
            textFormat: Text.PlainText
            font: tip.font
            wrapMode: Text.Wrap
            color: tip.palette.toolTipText
        }
    }
    Timer {
        interval: bubble.hint ? Math.max(0, bubble.hint.delay) : 0
        running: bubble.hint !== null
        onTriggered: tip.open()
    }
}
