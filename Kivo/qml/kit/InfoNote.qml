import QtQuick
import Kivo

// A small explanatory footnote, centred lines, never truncated.
Text {
    property string message
    text: message
    textFormat: Text.PlainText
    font: KivoFont.system(13)
    color: KivoPalette.textSecondary
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
}
