import QtQuick
import QtQuick.Window
import Kivo

// A sheet: a small modal window over the window that presents it. Open and
// close it through `visible`, bound to the presenter's state. The title-bar
// close button and Escape are the other way of closing: they emit `dismissed()`
// and leave `visible` to the presenter, which clears what the sheet shows.
// On X11 it opens centred on its presenter; on Wayland the compositor places it.
Window {
    id: sheet
    default property alias content: body.data
    // What the window manager shows as the title.
    property string sheetTitle: ""

    signal dismissed()

    title: sheetTitle
    flags: Qt.Dialog
    modality: Qt.WindowModal
    color: KivoPalette.backgroundTop
    width: 460
    height: 420

    onVisibleChanged: {
        if (visible && transientParent) {
            // Centred on the presenter, yet whole on its screen: a tall sheet
            // over a short window would otherwise hang off the bottom.
            const left = Screen.virtualX, top = Screen.virtualY
            x = Math.max(left, Math.min(transientParent.x + Math.round((transientParent.width - width) / 2),
                left + Screen.width - width))
            y = Math.max(top, Math.min(transientParent.y + Math.round((transientParent.height - height) / 2),
                top + Screen.height - height))
        }
        if (visible)
            requestActivate()
    }
    onClosing: (close) => {
        close.accepted = false
        sheet.dismissed()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: sheet.dismissed()
    }

    KivoBackground {
        anchors.fill: parent
    }
    Item {
        id: body
        anchors.fill: parent
    }
}
