import QtQuick
import QtQuick.Layouts
import Kivo

// The links to the terms of use and the privacy policy; a link whose address
// is not a web address is left out.
RowLayout {
    id: links
    property color tint: KivoPalette.accent
    spacing: 16

    LinkButton {
        objectName: "termsLink"
        visible: AccountActions.termsURL.length > 0
        text: qsTr("Terms of Use")
        font: KivoFont.system(11)
        color: links.tint
        onClicked: Qt.openUrlExternally(AccountActions.termsURL)
    }
    LinkButton {
        objectName: "privacyLink"
        visible: AccountActions.privacyURL.length > 0
        text: qsTr("Privacy Policy")
        font: KivoFont.system(11)
        color: links.tint
        onClicked: Qt.openUrlExternally(AccountActions.privacyURL)
    }
}
