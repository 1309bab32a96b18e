import QtQuick
import QtTest
import Kivo

// The passphrase backup sheet belongs to the root view: it shows while an offer
// is pending, survives route changes, hides while the vault waits to be
// unlocked, and closing its window ends the offer as "Not Now" does.
Item {
    id: top
    width: 720
    height: 640

    Component {
        id: rootView
        RootView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "BackupSheet"
        when: windowShown

        function init() {
            harness.reset()
        }

        function sheetOf(root) {
            const sheet = findChild(root, "recoveryPhraseBackupSheet")
            verify(sheet !== null)
            return sheet
        }

        function test_windowCloseEndsTheOffer() {
            harness.setPhase("recoverySetup")
            const root = createTemporaryObject(rootView, top)
            const sheet = sheetOf(root)
            compare(sheet.visible, false)
            harness.offerBackup("river stone lantern 42")
            tryCompare(sheet, "visible", true)
            compare(findChild(sheet.contentItem, "passphraseText").text, "river stone lantern 42")

            // A route change underneath leaves the sheet up.
            harness.setPhase("vaultReady")
            tryCompare(findChild(root, "routedScreen"), "status", Loader.Ready)
            verify(findChild(root, "vaultView") !== null)
            compare(sheet.visible, true)

            // The title-bar close: the offer goes, the sheet with it.
            sheet.close()
            tryCompare(harness, "hasBackupPrompt", false)
            tryCompare(sheet, "visible", false)
        }

        // Locked, the offer neither shows nor copies; unlocked, the same offer
        // is back, still to be copied.
        function test_lockHidesTheOffer() {
            const root = createTemporaryObject(rootView, top)
            const sheet = sheetOf(root)
            harness.offerBackup("river stone lantern 42")
            tryCompare(sheet, "visible", true)
            const view = findChild(sheet.contentItem, "recoveryPhraseBackupView")
            const copy = findChild(sheet.contentItem, "copyButton")

            harness.scriptPrompt("cancel")
            harness.lockVault()
            tryCompare(sheet, "visible", false)
            tryCompare(harness, "promptCount", 1)
            compare(findChild(sheet.contentItem, "passphraseText").text, "")
            view.presenter.copy()
            compare(view.presenter.copied, false)
            compare(copy.text, "Copy for Manual Backup")
            verify(harness.hasBackupPrompt)

            harness.scriptPrompt("confirm")
            mouseClick(findChild(root, "unlockButton"))
            tryCompare(harness, "unlockRequired", false)
            tryCompare(sheet, "visible", true)
            compare(findChild(sheet.contentItem, "passphraseText").text, "river stone lantern 42")
            copy.clicked()
            compare(copy.text, "Copied")
        }

        function test_notNowAndCopy() {
            const root = createTemporaryObject(rootView, top)
            const sheet = sheetOf(root)
            harness.offerBackup("river stone lantern 42")
            tryCompare(sheet, "visible", true)
            const copy = findChild(sheet.contentItem, "copyButton")
            compare(copy.text, "Copy for Manual Backup")
            copy.clicked()
            compare(copy.text, "Copied")
            copy.clicked()
            compare(copy.text, "Copied")
            compare(harness.hasBackupPrompt, true)

            findChild(sheet.contentItem, "notNowButton").clicked()
            compare(harness.hasBackupPrompt, false)
            tryCompare(sheet, "visible", false)
        }
    }
}
