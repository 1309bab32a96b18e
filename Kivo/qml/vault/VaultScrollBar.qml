import QtQuick
import QtQuick.Controls.Basic
import Kivo

// The vault grid's scroll bar, attached to the grid once it is made.
ScrollBar {
    id: bar
    objectName: "vaultScrollBar"
    property Flickable flickable: null

    onFlickableChanged: {
        if (flickable)
            flickable.ScrollBar.vertical = bar
    }
}
