import QtQuick
import QtQuick.Controls.Basic
import Kivo

// The single-card page of the sign-in, recovery and lock screens: the card sits
// in the middle while it fits and scrolls, with its margins, when it does not.
Flickable {
    id: screen
    property real maxWidth: 420
    // Space kept above and below the card; a sheet of fixed height keeps less.
    property real outerMargin: 44
    default property alias content: column.data

    contentWidth: width
    contentHeight: Math.max(height, card.height + 2 * outerMargin)
    clip: true
    // Bounces only when there is something to scroll.
    boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: screen.contentHeight > screen.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    CardBackground {
        id: card
        cornerRadius: 20
        x: (screen.width - width) / 2
        y: Math.max(screen.outerMargin, (screen.height - height) / 2)
        width: Math.min(screen.maxWidth, Math.max(0, screen.width - 64))
        height: column.implicitHeight + 64

        Column {
            id: column
            x: 32
            y: 32
            width: parent.width - 64
            spacing: 20
        }
    }
}
