import QtQuick
import Kivo

// The text fields' chrome: the card fill inside the field border.
Rectangle {
    id: background
    property bool showsWarning: false

    radius: 9
    color: KivoPalette.cardFill
    FieldBorder {
        anchors.fill: parent
        showsWarning: background.showsWarning
    }
}
