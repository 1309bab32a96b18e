import QtQuick
import QtQuick.Window
import Kivo

// The tray panel's window: frameless, 300 wide, as tall as its content. It
// hides on Escape and when focus leaves Kivo (not when it moves to Kivo's
// password prompt, which unlocking from the panel opens). Hidden, its content
// lives on: the panel keeps its search and copied mark.
Window {
    id: panel
    objectName: "menuBarWindow"

    signal openKivoRequested()
    signal settingsRequested()
    signal quitRequested()
    // The panel hid itself because the focus left Kivo.
    signal hiddenOnFocusLoss()

    title: "Kivo"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 300
    height: content.implicitHeight
    color: KivoPalette.backgroundTop

    function toggle() {
        if (visible)
            hide()
        else
            open()
    }
    function open() {
        show()
        raise()
        requestActivate()
    }

    onActiveChanged: {
        if (!active)
            Qt.callLater(panel.hideUnlessKivoHasFocus)
    }
    function hideUnlessKivoHasFocus() {
        if (!panel.visible || panel.active)
            return
        if (Qt.application.state !== Qt.ApplicationActive) {
            panel.hide()
            panel.hiddenOnFocusLoss()
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: panel.hide()
    }

    Rectangle {
        anchors.fill: parent
        color: KivoPalette.backgroundTop
        border.width: 1
        border.color: KivoPalette.hairline
    }

    MenuBarVaultView {
        id: content
        objectName: "menuBarView"
        shown: panel.visible && panel.visibility !== Window.Minimized
        onOpenKivoRequested: {
            panel.hide()
            panel.openKivoRequested()
        }
        onSettingsRequested: {
            panel.hide()
            panel.settingsRequested()
        }
        onQuitRequested: panel.quitRequested()
    }

    // Behind everything: reports the surface "menuBar" and refreshes when the
    // panel becomes key. It reports at once when it enters the window, while
    // the window's children are still being made, so it comes after the
    // content it reports to.
    WindowActivityObserver {
        anchors.fill: parent
        z: -1
        onVisibilityChange: (visible) => content.presenter.reportVisible(visible)
        onBecomeKey: content.presenter.becameKey()
    }
}
