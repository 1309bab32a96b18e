import QtQuick
import QtQuick.Layouts
import Kivo

// A section's lone line of secondary text, standing where its rows would be
// while they cannot be used.
Text {
    textFormat: Text.PlainText
    font: KivoFont.system(13)
    color: KivoPalette.textSecondary
    wrapMode: Text.Wrap
    Layout.fillWidth: true
    Layout.bottomMargin: 2
}
