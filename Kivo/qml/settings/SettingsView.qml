import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The settings window's content: the tabs over the selected tab's page. Its
// height is the tab bar's plus the selected page's, so the window fits it.
Item {
    id: view
    objectName: "settingsView"
    property alias currentIndex: tabBar.currentIndex
    readonly property alias generalTab: generalTab
    readonly property alias accountTab: accountTab
    readonly property alias securityTab: securityTab
    readonly property alias header: header

    function windowBecameActive() {
        securityTab.windowBecameActive()
    }

    implicitWidth: 540
    readonly property Item currentTab: [generalTab, accountTab, securityTab][tabBar.currentIndex] || null
    implicitHeight: header.implicitHeight + (currentTab ? currentTab.implicitHeight : 0)

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: tabBar.implicitHeight + 16
        height: implicitHeight
        color: KivoPalette.backgroundTop

        TabBar {
            id: tabBar
            objectName: "settingsTabBar"
            anchors.centerIn: parent
            spacing: 6
            background: Item {}

            SettingsTabButton {
                objectName: "generalTabButton"
                text: "General"
                symbolName: "slider.horizontal.3"
            }
            SettingsTabButton {
                objectName: "accountTabButton"
                text: "Account"
                symbolName: "person.crop.circle"
            }
            SettingsTabButton {
                objectName: "securityTabButton"
                text: "Security"
                symbolName: "lock"
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: KivoPalette.hairline
        }
    }

    StackLayout {
        id: stack
        currentIndex: tabBar.currentIndex
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        GeneralSettingsTab {
            id: generalTab
        }
        AccountSettingsTab {
            id: accountTab
        }
        SecuritySettingsTab {
            id: securityTab
        }
    }
}
