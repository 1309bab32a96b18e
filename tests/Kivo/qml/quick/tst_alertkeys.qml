import QtQuick
import QtTest
import Kivo

// The confirmations' buttons in their order and their keys: the focus starts
// on "Cancel", Escape cancels, and only a deliberate choice signs out.
Item {
    id: top
    width: 640
    height: 640

    Component {
        id: startupScreen
        StartupStatusView {
            anchors.fill: parent
        }
    }
    Component {
        id: removedScreen
        AccountRemovedView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "AlertKeys"
        when: windowShown

        function init() {
            harness.reset()
        }

        function buttonTexts(alert) {
            return alert.buttons.map(b => b.text)
        }

        function test_logOutButtons_data() {
            return [
                { tag: "no entries: two buttons", entries: 0, texts: ["Log Out", "Cancel"] },
                { tag: "entries: export first", entries: 2, texts: ["Export Keys First", "Log Out", "Cancel"] },
            ]
        }

        function test_logOutButtons(data) {
            harness.setEntries(data.entries)
            const view = createTemporaryObject(startupScreen, top)
            const alert = findChild(view, "logOutAlert")
            alert.open()
            tryCompare(alert, "opened", true)
            compare(buttonTexts(alert), data.texts)
            // Escape is "Cancel": nothing happens.
            keyClick(Qt.Key_Escape)
            tryCompare(alert, "visible", false)
            compare(KivoPhase.current, KivoPhase.VaultReady)

            // Return on the first focus is "Cancel" too.
            alert.open()
            tryCompare(alert, "opened", true)
            keyClick(Qt.Key_Return)
            tryCompare(alert, "visible", false)
            compare(KivoPhase.current, KivoPhase.VaultReady)

            // Back-tab from "Cancel" to "Log Out", then Return: signed out.
            alert.open()
            tryCompare(alert, "opened", true)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            keyClick(Qt.Key_Return)
            tryCompare(KivoPhase, "current", KivoPhase.SignedOut)
        }

        function test_removeAlert() {
            harness.setEntries(1)
            const view = createTemporaryObject(removedScreen, top)
            const alert = findChild(view, "removeAlert")
            findChild(view, "removeButton").clicked()
            tryCompare(alert, "opened", true)
            compare(buttonTexts(alert), ["Remove", "Cancel"])
            keyClick(Qt.Key_Escape)
            tryCompare(alert, "visible", false)
            compare(KivoPhase.current, KivoPhase.VaultReady)
            compare(findChild(view, "exportButton").enabled, true)
        }
    }
}
