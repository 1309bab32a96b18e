import QtQuick
import QtQuick.Window
import QtTest
import Kivo

// The settings window as a user meets it: its tabs and their sizes, what the
// Security tab offers, the lock switch that shows only the state's setting,
// the change sheet, the deletion alert, the appearance tiles, and that closing
// the window discards what it showed. Leaves screenshots of each tab.
TestCase {
    id: testCase
    name: "SettingsWindow"
    when: windowShown

    Component {
        id: windowComponent
        SettingsWindow {}
    }

    function openWindow(tab) {
        const window = createTemporaryObject(windowComponent, testCase, { currentTab: tab || 0 })
        verify(window)
        window.present()
        tryVerify(() => window.view !== null && window.view !== undefined)
        waitForRendering(window.contentItem)
        return window
    }

    function find(window, name) {
        const item = findChild(window.contentItem, name)
        verify(item, "no item named " + name)
        return item
    }

    function init() {
        fixture.setPreference("light")
        fixture.setCanAuthenticate(true)
        fixture.setLockEnabled(false)
        fixture.setErrorMessage("")
        fixture.setInfoMessage("")
        fixture.arrange("VaultReady", true, true, false)
    }

    function test_titleAndSizeFollowTheSelectedTab() {
        const window = openWindow(0)
        compare(window.title, "Kivo Settings")
        compare(window.width, 540)
        const header = window.view.header.height
        compare(window.height, header + window.view.generalTab.implicitHeight)
        verify(window.view.generalTab.implicitHeight < 300)

        mouseClick(find(window, "accountTabButton"))
        tryCompare(window, "height", header + 430)
        mouseClick(find(window, "securityTabButton"))
        tryCompare(window, "height", header + 380)
        mouseClick(find(window, "generalTabButton"))
        tryCompare(window, "height", header + window.view.generalTab.implicitHeight)
    }

    function test_securityOffers_data() {
        return [
            { tag: "open vault", phase: "VaultReady", signedIn: true, entries: true, pending: false,
              lockSwitch: true, hint: false, change: true, addDevice: true, exportRow: true },
            { tag: "unlock pending", phase: "VaultReady", signedIn: true, entries: true, pending: true,
              lockSwitch: false, hint: false, change: true, addDevice: false, exportRow: false },
            { tag: "asking for the passphrase", phase: "RecoveryUnlock", signedIn: true, entries: false,
              pending: false, lockSwitch: false, hint: true, change: true, addDevice: false, exportRow: false },
            { tag: "signed out", phase: "SignedOut", signedIn: false, entries: false, pending: false,
              lockSwitch: false, hint: true, change: false, addDevice: false, exportRow: false },
            { tag: "cached vault of an expired session", phase: "VaultReady", signedIn: false, entries: true,
              pending: false, lockSwitch: true, hint: false, change: false, addDevice: false, exportRow: true },
        ]
    }

    function test_securityOffers(data) {
        fixture.arrange(data.phase, data.signedIn, data.entries, data.pending)
        const window = openWindow(2)
        tryCompare(find(window, "lockSwitch"), "visible", data.lockSwitch)
        compare(find(window, "lockedHint").visible, data.hint)
        compare(find(window, "changePassphraseButton").enabled, data.change)
        compare(find(window, "addMobileDeviceButton").enabled, data.addDevice)
        compare(find(window, "securityExportKeysButton").visible, data.exportRow)
    }

    function test_lockSwitchShowsOnlyTheSetting() {
        const window = openWindow(2)
        const lockSwitch = find(window, "lockSwitch")
        tryCompare(lockSwitch, "visible", true)
        const asked = fixture.reasons().length

        // A wrong password: the switch never moves.
        fixture.failNextCheck()
        mouseClick(lockSwitch)
        compare(lockSwitch.checked, false)
        tryVerify(() => fixture.reasons().length === asked + 1)
        wait(20)
        compare(lockSwitch.checked, false)
        compare(fixture.isLockEnabled(), false)

        // The right one: on, once the state has turned it on.
        mouseClick(lockSwitch)
        tryCompare(lockSwitch, "checked", true)
        compare(fixture.isLockEnabled(), true)
        compare(fixture.reasons().length, asked + 2)

        // Off asks nothing.
        mouseClick(lockSwitch)
        tryCompare(lockSwitch, "checked", false)
        compare(fixture.reasons().length, asked + 2)
    }

    function test_noPasswordHereHidesTheSwitchWhenTheTabShowsAgain() {
        const window = openWindow(2)
        const lockSwitch = find(window, "lockSwitch")
        tryCompare(lockSwitch, "visible", true)
        fixture.setCanAuthenticate(false)
        compare(lockSwitch.visible, true) // not asked per redraw
        mouseClick(find(window, "generalTabButton"))
        mouseClick(find(window, "securityTabButton"))
        tryCompare(lockSwitch, "visible", false)
    }

    function test_changeSheet() {
        fixture.setErrorMessage("Left over from another screen.")
        const window = openWindow(2)
        mouseClick(find(window, "changePassphraseButton"))
        const sheet = window.view.securityTab.changeSheet
        tryCompare(sheet, "visible", true)
        tryVerify(() => sheet.presenter !== null)
        compare(sheet.transientParent, window)
        compare(sheet.title, "Change Recovery Passphrase")
        // A failure of another screen is not this sheet's.
        compare(fixture.errorMessage(), "")

        const form = findChild(sheet.contentItem, "changePassphraseForm")
        const first = findChild(sheet.contentItem, "newPassphraseField")
        const second = findChild(sheet.contentItem, "confirmPassphraseField")
        const hint = findChild(sheet.contentItem, "passphraseHint")
        const submit = findChild(sheet.contentItem, "submitPassphraseButton")
        verify(form.visible)
        compare(hint.text, "At least 12 characters, e.g. a few unrelated words.")
        compare(submit.enabled, false)
        first.text = "river stone lantern"
        second.text = "river stone"
        compare(hint.text, "The passphrases don't match.")
        compare(hint.color, KivoPalette.warning)
        compare(second.showsWarning, true)
        compare(submit.enabled, false)
        second.text = "river stone lantern"
        compare(submit.enabled, true)
        waitForRendering(sheet.contentItem)
        verify(fixture.screenshot(sheet, "settings-change-passphrase-light"))
        fixture.setPreference("dark")
        tryCompare(KivoPalette, "dark", true)
        waitForRendering(sheet.contentItem)
        verify(fixture.screenshot(sheet, "settings-change-passphrase-dark"))

        // Escape closes it; the next opening starts empty.
        const firstPresenter = sheet.presenter
        sheet.dismissed()
        tryCompare(sheet, "visible", false)
        mouseClick(find(window, "changePassphraseButton"))
        tryCompare(sheet, "visible", true)
        tryVerify(() => sheet.presenter !== null && sheet.presenter !== firstPresenter)
        compare(sheet.presenter.passphrase, "")
        compare(sheet.presenter.confirmPassphrase, "")
    }

    // "Add iPhone or iPad…" opens the pairing sheet in the giving direction;
    // however the sheet closes, the pairing is forgotten.
    function test_addDeviceSheet_data() {
        return [
            { tag: "Close", how: "close" },
            { tag: "Escape or the title bar", how: "dismiss" },
            { tag: "the vault locks", how: "lock" },
            { tag: "the settings window closes", how: "window" },
        ]
    }

    function test_addDeviceSheet(data) {
        const window = openWindow(2)
        const tab = window.view.securityTab
        const sheet = tab.pairingSheet
        mouseClick(find(window, "addMobileDeviceButton"))
        tryCompare(sheet, "visible", true)
        compare(sheet.transientParent, window)
        compare(sheet.mode, DevicePairingPresenter.Giving)
        compare(sheet.title, "Add iPhone or iPad")
        tryVerify(() => sheet.view !== null)
        compare(sheet.view.presenter.title, "Add iPhone or iPad")
        compare(sheet.view.presenter.mode, DevicePairingPresenter.Giving)

        // No backend here: the start fails; a session then shows as if published.
        tryVerify(() => fixture.errorMessage().length > 0)
        fixture.showPairing("session-1")
        verify(fixture.hasPairing())

        if (data.how === "close")
            sheet.view.presenter.close()
        else if (data.how === "dismiss")
            sheet.dismissed()
        else if (data.how === "lock")
            fixture.arrange("VaultReady", true, true, true)
        if (data.how === "window") {
            window.close()
            tryCompare(window, "view", null)
        } else {
            tryCompare(sheet, "visible", false)
            compare(tab.isPresentingAddMobileDevice, false)
        }
        verify(!fixture.hasPairing())
    }

    function test_refusedChangeSaysWhy() {
        fixture.arrange("VaultReady", true, true, true)
        const window = openWindow(2)
        mouseClick(find(window, "changePassphraseButton"))
        const sheet = window.view.securityTab.changeSheet
        tryCompare(sheet, "visible", true)
        tryVerify(() => sheet.presenter !== null)
        findChild(sheet.contentItem, "newPassphraseField").text = "river stone lantern"
        findChild(sheet.contentItem, "confirmPassphraseField").text = "river stone lantern"
        mouseClick(findChild(sheet.contentItem, "submitPassphraseButton"))
        const callout = findChild(sheet.contentItem, "changePassphraseError")
        tryCompare(callout, "visible", true)
        compare(callout.message, "Unlock your vault on this device before changing the recovery passphrase.")
        verify(findChild(sheet.contentItem, "changePassphraseForm").visible)
        tryCompare(sheet, "height", sheet.presenter ? findChild(sheet.contentItem, "changePassphraseForm").implicitHeight + 64 : 0)
        waitForRendering(sheet.contentItem)
        verify(fixture.screenshot(sheet, "settings-change-passphrase-refused-light"))
    }

    function test_deletionAlertButtons_data() {
        return [
            { tag: "with entries", entries: true, buttons: ["Export Keys First", "Delete Account", "Cancel"] },
            { tag: "without entries", entries: false, buttons: ["Delete Account", "Cancel"] },
        ]
    }

    function test_deletionAlertButtons(data) {
        fixture.arrange("VaultReady", true, data.entries, false)
        const window = openWindow(1)
        mouseClick(find(window, "deleteAccountButton"))
        const alert = window.view.accountTab.deletionAlert
        tryCompare(alert, "opened", true)
        compare(alert.title, "Delete your Kivo account?")
        compare(alert.buttons.map(button => button.text), data.buttons)
        alert.close()
        tryCompare(alert, "visible", false)
    }

    function test_accountFooterAndSignedOutHint() {
        fixture.setErrorMessage("The reset failed.")
        fixture.setInfoMessage("An e-mail is on its way.")
        const window = openWindow(1)
        const error = find(window, "accountError")
        const info = find(window, "accountInfo")
        verify(error.visible && info.visible)
        verify(error.mapToItem(null, 0, 0).y < info.mapToItem(null, 0, 0).y) // the error first
        compare(find(window, "signedInEmail").text, "ada@example.org")
        // The address sits on its row, beside its label.
        const email = find(window, "signedInEmail")
        const row = email.parent.parent
        verify(email.width > 50)
        const top = email.mapToItem(row, 0, 0).y
        verify(top >= 0 && top + email.height <= row.height, "the address lies outside its row")

        fixture.arrange("SignedOut", false, false, false)
        tryCompare(find(window, "signedOutHint"), "visible", true)
        compare(find(window, "accountLogOutButton").visible, false)
        compare(find(window, "accountError").visible, false)
    }

    function test_appearanceTiles() {
        fixture.setPreference("Dark") // not a value Kivo knows
        const window = openWindow(0)
        const system = find(window, "appearanceTile-system")
        const dark = find(window, "appearanceTile-dark")
        compare(system.isSelected, true)
        compare(fixture.storedPreference(), "Dark")

        mouseClick(dark)
        compare(fixture.storedPreference(), "dark")
        compare(dark.isSelected, true)
        compare(system.isSelected, false)
        tryCompare(KivoPalette, "dark", true)
        compare(window.color, KivoPalette.backgroundTop)
    }

    function test_closingDiscardsTheContent() {
        const window = openWindow(2)
        mouseClick(find(window, "changePassphraseButton"))
        const sheet = window.view.securityTab.changeSheet
        tryCompare(sheet, "visible", true)
        window.close()
        tryCompare(window, "visible", false)
        tryCompare(window, "view", null)

        window.present()
        tryVerify(() => window.view !== null)
        compare(window.currentTab, 2) // the tab chosen last stays chosen
        compare(window.view.securityTab.isPresentingChangePassphrase, false)
        compare(window.view.securityTab.changeSheet.visible, false)
    }

    function test_screenshots_data() {
        return [
            { tag: "general light", tab: 0, look: "light", file: "settings-general-light" },
            { tag: "general dark", tab: 0, look: "dark", file: "settings-general-dark" },
            { tag: "account light", tab: 1, look: "light", file: "settings-account-light" },
            { tag: "account dark", tab: 1, look: "dark", file: "settings-account-dark" },
            { tag: "security light", tab: 2, look: "light", file: "settings-security-light" },
            { tag: "security dark", tab: 2, look: "dark", file: "settings-security-dark" },
        ]
    }

    function test_screenshots(data) {
        fixture.setPreference(data.look)
        fixture.setInfoMessage("Kivo now asks for your password when it opens.")
        const window = openWindow(data.tab)
        tryCompare(KivoPalette, "dark", data.look === "dark")
        waitForRendering(window.contentItem)
        verify(fixture.screenshot(window, data.file))
    }
}
