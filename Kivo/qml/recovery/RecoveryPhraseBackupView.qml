import QtQuick
import Kivo

// Placeholder: the screen itself comes with the account screens.
Item {
    objectName: "recoveryPhraseBackupView"
    // The offer it shows: { userID, email, passphrase }.
    property var prompt
    Text {
        anchors.centerIn: parent
        text: "Keep your recovery passphrase"
        font: KivoFont.system(15, KivoFont.Semibold)
        color: KivoPalette.textPrimary
    }
}
