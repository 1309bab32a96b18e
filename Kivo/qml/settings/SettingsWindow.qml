import QtQuick
import QtQuick.Window
import Kivo

// The settings window, "Kivo Settings": General, Account and Security. It is
// sized to the selected tab. Closing it discards its content and sheets, so
// the next opening starts afresh (the tab chosen last stays chosen).
Window {
    id: window
    objectName: "settingsWindow"
    property int currentTab: 0
    readonly property var view: content.item

    // Shows the window in front, or brings it forward when it is open.
    function present() {
        show()
        raise()
        requestActivate()
    }

    title: "Kivo Settings"
    color: KivoPalette.backgroundTop
    // The selected tab's height, plus the tab bar.
    readonly property int contentHeight: content.item ? content.item.implicitHeight : 300

    width: 540
    minimumWidth: 540
    maximumWidth: 540
    Component.onCompleted: fitContent()
    onContentHeightChanged: fitContent()

    // Fixed to the content: the limits are opened first, so the new height is
    // never clamped by the old one.
    function fitContent() {
        minimumHeight = 0
        maximumHeight = 100000
        height = contentHeight
        minimumHeight = contentHeight
        maximumHeight = contentHeight
    }

    onActiveChanged: {
        if (active && content.item)
            content.item.windowBecameActive()
    }

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: window.close()
    }

    Loader {
        id: content
        anchors.fill: parent
        active: window.visible
        sourceComponent: SettingsView {
            currentIndex: window.currentTab
            onCurrentIndexChanged: window.currentTab = currentIndex
        }
    }
}
