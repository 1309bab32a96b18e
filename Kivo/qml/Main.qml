import QtQuick
import Kivo

// The application's windows, all over the one state. Only the main window is
// made at launch; the password prompt, the settings window and the tray panel
// are made when first asked for and kept from then on, so a launch does not
// wait for windows it may never show.
QtObject {
    id: application

    property MainWindow mainWindow: MainWindow {}
    // Asks for the user's password whenever Kivo checks that it is them; it
    // shows itself for each question from the first one on.
    property Window passwordPrompt: null

    function passwordPromptMade() {
        if (!passwordPrompt)
            passwordPrompt = make("windows/PasswordPromptWindow.qml")
        return passwordPrompt
    }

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

    property Connections passwordAsker: Connections {
        target: PasswordPromptPresenter
        function onQuestionChanged() {
            if (PasswordPromptPresenter.isAsking)
                application.passwordPromptMade()
        }
    }
    Component.onCompleted: {
        if (PasswordPromptPresenter.isAsking)
            passwordPromptMade()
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
