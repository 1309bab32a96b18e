import QtQuick
import Kivo

// The application's windows, all over the one state. Only the main window and
// the password prompt are made at launch; the settings window and the tray
// panel are made when first asked for and kept from then on, so a launch does
// not wait for screens it may never show.
QtObject {
    id: application

    property MainWindow mainWindow: MainWindow {}
    // Asks for the user's password whenever Kivo checks that it is them.
    property PasswordPromptWindow passwordPrompt: PasswordPromptWindow {}

    // Kivo Settings: Ctrl+, from any Kivo window, the tray, or SettingsWindowOpener.open().
    property Window settingsWindow: null
    // The tray panel; the application entry opens it and answers its footer.
    property Window menuBarWindow: null

    function settingsWindowMade() {
        if (!settingsWindow)
            settingsWindow = make("settings/SettingsWindow.qml")
        return settingsWindow
    }
    function trayPanelMade() {
        if (!menuBarWindow)
            menuBarWindow = make("windows/MenuBarWindow.qml")
        return menuBarWindow
    }
    function make(file) {
        const component = Qt.createComponent(file)
        const made = component.createObject(application)
        if (!made)
            console.warn(component.errorString())
        return made
    }

    property Connections settingsOpener: Connections {
        target: SettingsWindowOpener
        function onOpenRequested() {
            const window = application.settingsWindowMade()
            if (window)
                window.present()
        }
    }
}
