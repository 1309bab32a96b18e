import QtQuick
import Kivo

// The pairing sheet over its presenter's window. Each opening builds a new
// DevicePairingCodeView, so each opening starts one session; closing it by any
// means (its "Close", Escape, the title bar, the presenter) destroys the view,
// which ends its tasks and forgets the pairing.
KivoSheet {
    id: sheet
    objectName: "pairingSheet"
    property int mode: DevicePairingPresenter.Receiving
    // The presenter clears its flag; the sheet hides through `visible`.
    signal closeRequested()

    sheetTitle: mode === DevicePairingPresenter.Giving ? "Add iPhone or iPad" : "Set Up From iPhone or iPad"
    width: 520
    height: 640
    onDismissed: sheet.closeRequested()

    Loader {
        anchors.fill: parent
        active: sheet.visible
        sourceComponent: DevicePairingCodeView {
            mode: sheet.mode
            onDismissRequested: sheet.closeRequested()
        }
    }
}
