import QtQuick
import QtTest
import Kivo

// The passphrase backup sheet belongs to the root view: it shows while an offer
// is pending, survives route changes, and closing its window ends the offer as
// "Not Now" does.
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
            const root = createTemporaryObject(rootView, top)
            const sheet = sheetOf(root)
            compare(sheet.visible, false)
            harness.offerBackup("river stone lantern 42")
            tryCompare(sheet, "visible", true)
            compare(findChild(sheet.contentItem, "passphraseText").text, "river stone lantern 42")

            // A route change underneath leaves the sheet up.
            harness.lockVault()
            tryCompare(sheet, "visible", true)

            // The title-bar close: the offer goes, the sheet with it.
            sheet.close()
            tryCompare(harness, "hasBackupPrompt", false)
            tryCompare(sheet, "visible", false)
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
