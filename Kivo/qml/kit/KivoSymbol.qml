import QtQuick
import QtQuick.Window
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
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
