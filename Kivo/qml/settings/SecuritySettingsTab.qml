import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The Security tab: the lock switch, changing the recovery passphrase, giving
// the vault key to a new iPhone or iPad and exporting the setup keys, each
// offered only while it can be used.
Item {
    id: tab
    objectName: "securitySettingsTab"
    implicitWidth: 540
    implicitHeight: 380

    property bool isPresentingChangePassphrase: false
    property bool isPresentingAddMobileDevice: false
    readonly property alias presenter: presenter
    readonly property alias changeSheet: changeSheet
    readonly property alias pairingSheet: pairingSheet

    // The guarded export answers this.
    signal exportRequested()

    // Whether the owner can be confirmed here is asked of the system when the
    // tab shows and when its window becomes active, never per redraw.
    function windowBecameActive() {
        if (visible)
            presenter.evaluateLockAvailability()
    }
    onVisibleChanged: {
        if (visible)
            presenter.evaluateLockAvailability()
    }
    Component.onCompleted: {
        if (visible)
            presenter.evaluateLockAvailability()
    }

    SecuritySettingsPresenter {
        id: presenter
    }

    SettingsPage {
        anchors.fill: parent

        SettingsSection {
            visible: presenter.firstSlot === SecuritySettingsPresenter.LockSwitch
            footer: presenter.lockSwitchFooter
            SettingsRow {
                label: presenter.lockSwitchTitle
                SettingsSwitch {
                    objectName: "lockSwitch"
                    checked: presenter.isLockEnabled
                    Accessible.name: presenter.lockSwitchTitle
                    onClicked: presenter.toggleLock()
                }
            }
        }

        SettingsSection {
            visible: presenter.firstSlot === SecuritySettingsPresenter.LockedHint
            SettingsHint {
                objectName: "lockedHint"
                text: "Unlock your vault in the Kivo window to change these settings."
            }
        }

        SettingsSection {
            id: recoverySection
            footer: "Your entries are end-to-end encrypted. The recovery passphrase sets up new devices when no trusted device is at hand."
            SettingsRow {
                label: "Recovery passphrase"
                SettingsButton {
                    objectName: "changePassphraseButton"
                    text: "Change…"
                    enabled: presenter.canChangePassphrase
                    onClicked: tab.isPresentingChangePassphrase = true
                }
            }
            SettingsRow {
                label: "iPhone & iPad"
                SettingsButton {
                    objectName: "addMobileDeviceButton"
                    text: "Add iPhone or iPad…"
                    enabled: presenter.canAddMobileDevice
                    onClicked: tab.isPresentingAddMobileDevice = true
                }
            }
        }

        SettingsSection {
            visible: presenter.showsExportRow
            footer: "Shows every entry's setup key as a link and QR code, to move to another app or keep as a backup."
            SettingsRow {
                label: "Setup keys"
                SettingsButton {
                    objectName: "securityExportKeysButton"
                    text: "Export Keys…"
                    onClicked: tab.exportRequested()
                }
            }
        }
    }

    ChangeRecoveryPassphraseView {
        id: changeSheet
        objectName: "changePassphraseSheet"
        host: tab
        presenting: tab.isPresentingChangePassphrase
        onCloseRequested: tab.isPresentingChangePassphrase = false
    }

    // Giving the vault key to a new phone or tablet. The sheet's content goes
    // away however the sheet closes (its "Close", Escape, the vault locking,
    // this tab or its window going away), and with it the pairing.
    DevicePairingSheet {
        id: pairingSheet
        transientParent: tab.Window.window
        mode: DevicePairingPresenter.Giving
        presenting: tab.isPresentingAddMobileDevice
        onCloseRequested: tab.isPresentingAddMobileDevice = false
    }

    onExportRequested: exportFlow.request()

    ExportKeysFlow {
        id: exportFlow
    }
}
