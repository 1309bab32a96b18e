import QtQuick
import QtQuick.Layouts
import Kivo

// One entry of the export: its tile and names, the QR code of its setup link,
// the link itself and "Copy Link". The link cannot be selected with the mouse
// (it would reach the X11 primary selection unconcealed); "Copy Link" is the
// concealed way.
Rectangle {
    id: row
    required property int index
    required property string entryId
    required property string title
    required property string subtitle
    required property bool isHiddenHere
    required property string link
    required property string symbolName
    required property color accentColor
    required property bool isCopied
    signal copyRequested()

    implicitHeight: content.implicitHeight + 28
    radius: 16
    color: KivoPalette.cardFill
    border.width: 1
    border.color: KivoPalette.hairline
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ProviderTile {
                size: 32
                symbolName: row.symbolName
                accentColor: row.accentColor
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font: KivoFont.headline
                    color: KivoPalette.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    visible: row.subtitle.length > 0
                    text: row.subtitle
                    textFormat: Text.PlainText
                    font: KivoFont.subheadline
                    color: KivoPalette.textSecondary
                    elide: Text.ElideRight
                }
                Text {
                    visible: row.isHiddenHere
                    text: qsTr("Hidden on this device")
                    textFormat: Text.PlainText
                    font: KivoFont.caption
                    color: KivoPalette.textSecondary
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            QRCodeView {
                objectName: "qrCode" + row.index
                text: row.link
                Layout.preferredWidth: 132
                Layout.preferredHeight: 132
                Layout.alignment: Qt.AlignTop
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("QR code")
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 10
                Text {
                    objectName: "linkText" + row.index
                    Layout.fillWidth: true
                    text: row.link
                    textFormat: Text.PlainText
                    font: KivoFont.monospaced(10)
                    color: KivoPalette.textSecondary
                    wrapMode: Text.WrapAnywhere
                }
                GlassButton {
                    objectName: "copyLinkButton" + row.index
                    isCompact: true
                    text: row.isCopied ? qsTr("Copied") : qsTr("Copy Link")
                    onClicked: row.copyRequested()
                }
            }
        }
    }
}
