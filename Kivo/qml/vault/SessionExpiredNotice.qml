import QtQuick
import Kivo

// The vault's notice that the stored sign-in expired, with the way to sign in
// again over the cached vault.
ActionNote {
    property VaultPresenter presenter: null

    objectName: "sessionExpiredNotice"
    message: presenter ? presenter.sessionExpiredNotice : ""
    systemImage: "person.crop.circle.badge.exclamationmark"
    AccentButton {
        objectName: "signInAgainButton"
        text: qsTr("Sign In Again")
        onClicked: presenter.signInAgain()
    }
}
