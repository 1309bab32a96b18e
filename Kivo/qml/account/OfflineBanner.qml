import QtQuick
import QtQuick.Layouts
import Kivo

// Shown over the vault while the backend cannot be reached and the codes come
// from this device's cache.
Rectangle {
    id: banner
    objectName: "offlineBanner"
    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: Qt.rgba(KivoPalette.textSecondary.r, KivoPalette.textSecondary.g, KivoPalette.textSecondary.b, 0.1)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 6
        KivoSymbol {
            name: "wifi.slash"
            size: 11
            color: KivoPalette.textSecondary
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: qsTr("Can't reach Kivo right now. Showing the codes saved on this device; changes sync once the connection is back.")
            textFormat: Text.PlainText
            font: KivoFont.system(11, KivoFont.Medium)
            color: KivoPalette.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
