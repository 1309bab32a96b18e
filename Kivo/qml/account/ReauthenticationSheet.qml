import QtQuick
import Kivo

// Signing in again after the stored sign-in expired, over the cached vault.
// The presenter binds `visible`; "Cancel", Escape and the title-bar close all
// emit `dismissed()`.
KivoSheet {
    id: sheet
    objectName: "reauthenticationSheet"
    sheetTitle: qsTr("Sign In Again")
    width: 480
    height: 560
    minimumWidth: 480
    maximumWidth: 480
    minimumHeight: 560
    maximumHeight: 560

    // A new form for each presentation: nothing typed outlives it.
    Loader {
        anchors.fill: parent
        focus: true
        active: sheet.visible
        sourceComponent: AuthView {
            initialEmail: AppState.sessionExpiredEmail
            isReauthentication: true
            cancelAction: function() { sheet.dismissed() }
        }
    }
}
