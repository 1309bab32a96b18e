import QtQuick
import Kivo

// Placeholder: the screen itself comes with the account screens.
Item {
    objectName: "recoveryView"

    Text {
        anchors.centerIn: parent
        text: "Recovery passphrase"
        font: KivoFont.system(15, KivoFont.Semibold)
        color: KivoPalette.textPrimary
    }
}
