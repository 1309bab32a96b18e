import QtQuick
import Kivo

// The whole content of the main window: the backdrop, the one screen the state
// calls for, and the passphrase backup sheet over whichever screen shows while
// an offer is pending. Screens never navigate; they change the state and this
// view follows.
Item {
    id: root
    objectName: "rootView"

    RootRoute {
        id: route
    }

    // Behind everything: tells the state whether the main window can be seen.
    WindowActivityObserver {
        anchors.fill: parent
        onVisibilityChange: (visible) => route.reportVisibility(visible)
        onBecomeKey: route.reportBecameKey()
    }

    KivoBackground {
        anchors.fill: parent
    }

    // A change of route discards the old screen with everything typed in it.
    Loader {
        id: screen
        objectName: "routedScreen"
        anchors.fill: parent
        focus: true
        // By file, so that a launch loads the types of the one screen it shows.
        source: route.screenSource
    }

    // Belongs to the root, not to a screen, so it stays up across route changes;
    // only the lock hides it until the vault is unlocked.
    KivoSheet {
        id: backupSheet
        objectName: "recoveryPhraseBackupSheet"
        sheetTitle: qsTr("Recovery Passphrase")
        transientParent: root.Window.window
        width: 480
        height: 520
        // Through `visibility`, which shows it as a normal window: a sheet the
        // window manager minimised with the main window before the lock hid it
        // would otherwise come back minimised, and take the main window along.
        visibility: route.showsBackupSheet && root.Window.window !== null && root.Window.window.visible
            ? Window.Windowed : Window.Hidden
        onDismissed: route.dismissBackupPrompt()

        // One offer, one content: a new offer starts from a fresh view. Its
        // types are loaded from the file only when an offer comes.
        Loader {
            id: backupContent
            anchors.fill: parent
            property string promptID: route.backupPromptUserID
            onPromptIDChanged: {
                active = false
                active = promptID.length > 0
            }
            active: promptID.length > 0
            source: "../recovery/RecoveryPhraseBackupView.qml"
        }
    }
}
