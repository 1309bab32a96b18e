import QtQuick
import Kivo

// The application's windows, all over the one state.
QtObject {
    id: application

    property MainWindow mainWindow: MainWindow {}
    // Asks for the user's password whenever Kivo checks that it is them.
    property PasswordPromptWindow passwordPrompt: PasswordPromptWindow {}
}
