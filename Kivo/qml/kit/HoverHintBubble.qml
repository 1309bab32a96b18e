import QtQuick
import QtQuick.Controls.Basic
import Kivo

// What a HoverHint shows while it is made: the shared Controls tooltip, over
// the hint's parent (the bubble fills the hint, which fills its parent).
Item {
    property HoverHint hint: null

    anchors.fill: parent
    ToolTip.visible: hint !== null
    ToolTip.delay: hint ? hint.delay : 0
    ToolTip.text: hint ? hint.text : ""
}
