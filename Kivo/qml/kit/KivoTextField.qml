import QtQuick
import QtQuick.Controls.Basic
import Kivo

// A text field in the shared chrome: card fill, hairline border that turns to
// the warning colour while `showsWarning`.
TextField {
    id: field
    property bool showsWarning: false

    font: KivoFont.system(14)
    color: KivoPalette.textPrimary
    placeholderTextColor: KivoPalette.textSecondary
    selectionColor: KivoPalette.accent
    selectedTextColor: KivoPalette.accentInkColor
    leftPadding: 12
    rightPadding: 12
    topPadding: 9
    bottomPadding: 9
    background: FieldBackground {
        showsWarning: field.showsWarning
    }
}
