import QtQuick
import Kivo

// Placeholder: the screen itself comes with the account screens.
Item {
    objectName: "startupStatusView"

    Text {
        anchors.centerIn: parent
        text: "Starting Kivo…"
        font: KivoFont.system(15, KivoFont.Semibold)
        color: KivoPalette.textPrimary
    }
}
