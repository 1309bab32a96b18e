import QtQuick
import QtQuick.Window
import Kivo

// The guarded road to the export sheet. A screen calls request(); the flow
// waits a moment, asks the device owner to confirm (or warns where nobody can
// be asked) and then shows the sheet over the screen's window.
Item {
    id: flow
    readonly property alias presenter: gate

    function request() { gate.request() }

    ExportKeysFlowPresenter {
        id: gate
        onIsConfirmingWithoutLockChanged: {
            if (isConfirmingWithoutLock)
                noLockAlert.open()
            else
                noLockAlert.close()
        }
    }

    KivoAlert {
        id: noLockAlert
        objectName: "exportWithoutLockAlert"
        title: gate.noLockTitle
        message: gate.noLockMessage
        buttons: [{ text: qsTr("Show Keys"), role: "normal" }, { text: qsTr("Cancel"), role: "cancel" }]
        onButtonClicked: (index) => {
            if (buttons[index].role === "normal")
                gate.showWithoutLock()
            else
                gate.isConfirmingWithoutLock = false
        }
    }

    KivoSheet {
        id: sheet
        objectName: "exportKeysSheet"
        sheetTitle: qsTr("Export Keys")
        transientParent: flow.Window.window
        width: 540
        height: 640
        minimumWidth: 540
        minimumHeight: 480
        visible: gate.isShowingExport && flow.Window.window !== null
        onDismissed: gate.isShowingExport = false

        // Fresh for each presentation: no copied marks, no save message.
        Loader {
            anchors.fill: parent
            focus: true
            active: sheet.visible
            sourceComponent: ExportKeysView {
                onDone: gate.isShowingExport = false
            }
        }
    }
}
