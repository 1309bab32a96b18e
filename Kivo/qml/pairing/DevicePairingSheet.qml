import QtQuick
import Kivo

// The pairing sheet over its presenter's window, shown while `presenting`.
// Each opening builds a new DevicePairingCodeView, so each opening starts one
// session; closing it by any means (its "Close", Escape, the title bar, the
// presenter) ends the view's tasks and forgets the pairing at once, and the
// view goes away with them.
KivoSheet {
    id: sheet
    objectName: "pairingSheet"
    property int mode: DevicePairingPresenter.Receiving
    // Set and cleared by the presenter.
    property bool presenting: false
    // The open sheet's content; null while it is closed.
    readonly property var view: content.item
    // The presenter clears `presenting`.
    signal closeRequested()

    sheetTitle: mode === DevicePairingPresenter.Giving ? "Add iPhone or iPad" : "Set Up From iPhone or iPad"
    width: 520
    height: 640
    visible: presenting
    onDismissed: sheet.closeRequested()

    // The Loader deletes the old view only at a later turn of the event loop:
    // its presenter lets go of the pairing now.
    property var openPresenter: null
    onPresentingChanged: {
        if (!presenting && openPresenter) {
            openPresenter.dismantle()
            openPresenter = null
        }
    }

    Loader {
        id: content
        anchors.fill: parent
        active: sheet.presenting
        onLoaded: sheet.openPresenter = item.presenter
        sourceComponent: DevicePairingCodeView {
            mode: sheet.mode
            onDismissRequested: sheet.closeRequested()
        }
    }
}
