import QtQuick
import Kivo

// Placeholder: the screen itself comes with the account screens.
Item {
    objectName: "authView"

    Text {
        anchors.centerIn: parent
        text: "Sign in"
        font: KivoFont.system(15, KivoFont.Semibold)
        color: KivoPalette.textPrimary
    }
}
