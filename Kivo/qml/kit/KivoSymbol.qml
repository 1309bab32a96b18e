import QtQuick
import Kivo

// A named symbol, tinted, drawn sharp at the screen's pixel ratio. Decorative:
// hidden from accessibility unless a label is given.
Image {
    id: symbol
    property string name: "lock.shield.fill"
    property color color: KivoPalette.textPrimary
    property real size: 13

    width: size
    height: size
    source: KivoIcons.source(name, color)
    // In logical pixels: the image asks for them times the window's pixel ratio.
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
