import QtQuick
import QtQuick.Layouts
import Kivo

// A symbol on a soft rounded square, heading a sheet.
Rectangle {
    property string symbolName
    property color symbolColor: KivoPalette.textPrimary

    implicitWidth: 60
    implicitHeight: 60
    radius: 16
    color: KivoPalette.subtleFill
    Layout.alignment: Qt.AlignHCenter
    Accessible.ignored: true

    KivoSymbol {
        anchors.centerIn: parent
        name: parent.symbolName
        color: parent.symbolColor
        size: 24
    }
}
