import QtQuick
import Kivo

// "Log out of Kivo?" with its way out to exporting the keys first. Call open();
// `loggingOut()` runs before the sign-out starts.
Item {
    id: confirmation
    signal loggingOut()

    function open() { alert.open() }
    readonly property alias alert: alert

    KivoAlert {
        id: alert
        objectName: "logOutAlert"
        title: qsTr("Log out of Kivo?")
        message: AccountActions.signOutWarning
        buttons: AccountActions.hasEntries
            ? [{ text: qsTr("Export Keys First"), role: "normal" },
               { text: qsTr("Log Out"), role: "destructive" },
               { text: qsTr("Cancel"), role: "cancel" }]
            : [{ text: qsTr("Log Out"), role: "destructive" },
               { text: qsTr("Cancel"), role: "cancel" }]
        onButtonClicked: (index) => {
            const role = buttons[index].role
            if (role === "normal") {
                exportFlow.request()
            } else if (role === "destructive") {
                confirmation.loggingOut()
                AccountActions.signOut()
            }
        }
    }

    ExportKeysFlow {
        id: exportFlow
    }
}
