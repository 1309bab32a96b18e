import QtQuick
import Kivo

// The application's windows, all over the one state.
QtObject {
    id: application

    property MainWindow mainWindow: MainWindow {}
    // Kivo Settings: Ctrl+, from any Kivo window, or SettingsWindowOpener.open().
    property SettingsWindow settingsWindow: SettingsWindow {}
    // Asks for the user's password whenever Kivo checks that it is them.
    property PasswordPromptWindow passwordPrompt: PasswordPromptWindow {}
    // The tray panel; the application entry opens it and answers its footer.
    property MenuBarWindow menuBarWindow: MenuBarWindow {}
}
