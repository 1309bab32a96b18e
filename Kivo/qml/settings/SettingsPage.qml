import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// A settings tab's page: the window background and a column of sections inset
// 24 points, scrolling with a scroll bar only when the column is taller than
// the tab.
Item {
    id: page
    default property alias sections: form.data

    KivoBackground {
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: form
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 18
        }
    }
}
