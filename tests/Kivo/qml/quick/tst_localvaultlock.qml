import QtQuick
import QtTest
import Kivo

// The lock screen asks by itself once per appearance, and its button and
// Return ask again each time.
Item {
    id: top
    width: 640
    height: 640

    Component {
        id: lockScreen
        LocalVaultLockView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "LocalVaultLock"
        when: windowShown

        function init() {
            harness.reset()
            harness.lockVault()
            verify(harness.unlockRequired)
        }

        function test_onceEachAppearance() {
            harness.scriptPrompt("cancel")
            const view = createTemporaryObject(lockScreen, top)
            tryCompare(harness, "promptCount", 1)
            compare(view.hasAttemptedAutomaticUnlock, true)

            // Hidden and shown again, or redrawn: the same appearance.
            view.visible = false
            view.visible = true
            waitForRendering(view)
            compare(harness.promptCount, 1)
            verify(harness.unlockRequired)
            // A cancelled request leaves no error row.
            compare(findChild(view, "errorCallout").visible, false)

            // Locked again: a new screen asks once more, and this time the
            // owner confirms.
            view.destroy()
            harness.scriptPrompt("confirm")
            createTemporaryObject(lockScreen, top)
            tryCompare(harness, "promptCount", 2)
            tryCompare(harness, "unlockRequired", false)
        }

        function test_buttonAndReturnAskAgain() {
            harness.scriptPrompt("fail")
            harness.scriptPrompt("fail")
            harness.scriptPrompt("fail")
            const view = createTemporaryObject(lockScreen, top)
            tryCompare(harness, "promptCount", 1)
            const error = findChild(view, "errorCallout")
            tryCompare(error, "visible", true)

            const button = findChild(view, "unlockButton")
            verify(button.enabled)
            mouseClick(button)
            tryCompare(harness, "promptCount", 2)
            view.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(harness, "promptCount", 3)
            verify(harness.unlockRequired)
        }
    }
}
