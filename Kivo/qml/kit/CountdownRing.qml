import QtQuick
import Kivo

// Seconds left in the code's period: a ring that empties clockwise from the
// top, in the warning colour for the last 5 seconds.
Item {
    id: ring
    property int remaining: 0
    property int total: 30
    property real size: 20
    property bool showsSeconds: false

    readonly property real lineWidth: Math.max(size * 0.12, 2)
    readonly property real progress: total >= 1 ? remaining / total : 0
    readonly property bool warning: remaining <= 5
    // Only the turn to the warning colour fades; a change of appearance
    // repaints the ring at once, as it does everything else.
    property real warningAmount: warning ? 1 : 0
    readonly property color ringColor: blend(KivoPalette.ringProgress, KivoPalette.ringWarning, warningAmount)
    property real shownProgress: progress

    function blend(from, to, amount) {
        return Qt.rgba(from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
                       from.b + (to.b - from.b) * amount, from.a + (to.a - from.a) * amount)
    }

    width: size
    height: size
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("%1 seconds left").arg(remaining)

    Behavior on shownProgress {
        NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
    }
    Behavior on warningAmount {
        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
    }

    CountdownArc {
        anchors.fill: parent
        lineWidth: ring.lineWidth
        progress: ring.shownProgress
        trackColor: KivoPalette.ringTrack
        progressColor: ring.ringColor
    }

    // Made only where the seconds show: a hidden text still lays itself out.
    Loader {
        anchors.centerIn: parent
        active: ring.showsSeconds
        sourceComponent: Text {
            text: ring.remaining
            textFormat: Text.PlainText
            font: KivoFont.monospaced(ring.size * 0.32, KivoFont.Semibold)
            color: ring.ringColor
        }
    }
}
