import QtQuick
import QtTest
import Kivo

// Every account screen in the states a user meets, light and dark, left in
// build/screenshots for a person to look at; and what each state shows.
Item {
    id: top
    width: 720
    height: 680

    KivoBackground {
        anchors.fill: parent
    }

    Component { id: auth; AuthView { anchors.fill: parent } }
    Component { id: startup; StartupStatusView { anchors.fill: parent } }
    Component { id: recovery; RecoveryView { anchors.fill: parent } }
    Component { id: removed; AccountRemovedView { anchors.fill: parent } }
    Component { id: exportSheet; ExportKeysView { anchors.fill: parent } }
    Component { id: backup; RecoveryPhraseBackupView { anchors.fill: parent } }
    Component {
        id: banner
        Item {
            anchors.fill: parent
            OfflineBanner { x: 24; y: 24; width: 300 }
        }
    }

    TestCase {
        name: "ScreenGallery"
        when: windowShown

        function init() {
            harness.reset()
        }

        function show(component, name) {
            const view = createTemporaryObject(component, top)
            waitForRendering(view)
            harness.screenshot(view, name)
            return view
        }

        function test_signIn() {
            harness.setPhase("signedOut")
            const view = show(auth, "sign-in")
            compare(findChild(view, "authTitle").text, "Welcome back")
            const form = view.presenter
            form.mode = 1
            form.email = "ana.example"
            form.password = "short"
            harness.setMessages("Choose a password with at least 10 characters.", "")
            waitForRendering(view)
            verify(findChild(view, "emailCaption").visible)
            verify(findChild(view, "errorCallout").visible)
            verify(findChild(view, "primaryButton").enabled)
            harness.screenshot(view, "create-account-errors")
        }

        function test_startup() {
            harness.setPhase("checkingAccount")
            const view = show(startup, "startup-checking")
            verify(findChild(view, "startupSpinner").visible)
            harness.setStartupError("Kivo can't reach its server. Check your connection and try again.")
            waitForRendering(view)
            verify(findChild(view, "startupErrorTitle").visible)
            harness.screenshot(view, "startup-error")
            // "Try Again": the spinner at once.
            findChild(view, "tryAgainButton").clicked()
            verify(findChild(view, "startupSpinner").visible)
        }

        function test_recovery() {
            harness.setPhase("recoverySetup")
            const view = show(recovery, "recovery-setup")
            view.presenter.passphrase = "river stone"
            waitForRendering(view)
            compare(findChild(view, "passphraseHint").text, "Use at least 12 characters.")
            harness.screenshot(view, "recovery-setup-short")
            harness.setPhase("recoveryUnlock")
            waitForRendering(view)
            compare(findChild(view, "confirmPassphraseField").visible, false)
            harness.setMessages("That recovery passphrase is not correct.", "")
            harness.screenshot(view, "recovery-unlock-error")
        }

        function test_removedAccount() {
            harness.setEntries(3)
            harness.setRemovedAccount("ana@example.com")
            const view = show(removed, "account-removed")
            verify(findChild(view, "removedEmail").visible)
            harness.setRemovedAccount("")
            waitForRendering(view)
            compare(findChild(view, "removedEmail").visible, false)
            harness.setEntries(0)
            compare(findChild(view, "exportButton").enabled, false)
        }

        function test_export() {
            harness.setEntries(3)
            const view = show(exportSheet, "export-keys")
            compare(findChild(view, "entryCount").text, "3 entries")
            harness.setEntries(0)
            waitForRendering(view)
            compare(findChild(view, "entryCount").text, "0 entries")
            verify(findChild(view, "emptyText").visible)
            harness.screenshot(view, "export-keys-empty")
        }

        function test_backupAndBanner() {
            harness.offerBackup("river stone lantern 42 copper")
            show(backup, "backup-sheet")
            show(banner, "offline-banner")
        }
    }
}
