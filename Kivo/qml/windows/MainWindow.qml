import QtQuick
import QtQuick.Window
import Kivo

// The main window. Closing it hides it and Kivo keeps running; its content is
// built while it is shown and discarded when it closes, so nothing typed
// outlives a close. Ctrl+Q quits the application from any window.
Window {
    id: window
    objectName: "mainWindow"
    title: "Kivo"
    width: 820
    height: 640
    minimumWidth: 460
    minimumHeight: 520
    visible: true
    color: KivoPalette.backgroundTop

    CodeTickerHold {
        active: window.visible && window.visibility !== Window.Minimized
    }

    // Sized by the window, whose size is known from the start: the content
    // item gets it only once the platform reports the window's geometry, and
    // a screen made at 0 × 0 would be laid out twice on the way to the first frame.
    Loader {
        width: window.width
        height: window.height
        active: window.visible
        focus: true
        sourceComponent: RootView {}
    }

    // Kivo Settings, from any Kivo window: here, as the settings window is
    // only made when first asked for.
    Shortcut {
        sequences: ["Ctrl+,"]
        context: Qt.ApplicationShortcut
        onActivated: SettingsWindowOpener.open()
    }
    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
