import QtQuick
import Kivo

// Placeholder: the screen itself comes with the account screens.
Item {
    objectName: "localVaultLockView"

    Text {
        anchors.centerIn: parent
        text: "Kivo is locked"
        font: KivoFont.system(15, KivoFont.Semibold)
        color: KivoPalette.textPrimary
    }
}
