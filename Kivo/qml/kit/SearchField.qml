import QtQuick
import Kivo

// A toolbar's search field: KivoTextField's chrome at the toolbar's size, with
// its placeholder, made of plain Qt Quick items so that a toolbar in a
// window's first frame does not load Qt Quick Controls.
TextInput {
    id: field
    property string placeholderText

    font: KivoFont.system(13)
    color: KivoPalette.textPrimary
    selectionColor: KivoPalette.accent
    selectedTextColor: KivoPalette.accentInkColor
    selectByMouse: true
    verticalAlignment: TextInput.AlignVCenter
    clip: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    Accessible.role: Accessible.EditableText

    FieldBackground {
        anchors.fill: parent
        z: -1
    }
    Text {
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        textFormat: Text.PlainText
        font: field.font
        color: KivoPalette.textSecondary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
