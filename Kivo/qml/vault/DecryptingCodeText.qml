import QtQuick
import Kivo

// A one-time code, grouped in two halves, that settles like a decoder when it
// changes. A settled code is one Text; only while the code animates is it one
// Text per glyph, coloured by its phase. Uses the compact font when the line
// in the normal font is wider than `availableWidth`.
Item {
    id: root
    property string code
    property font font: KivoFont.monospaced(22, KivoFont.Semibold)
    property font compactFont: font
    property bool hasCompactFont: false
    property color color: KivoPalette.textPrimary
    // False while the code is not on screen: changes then land without animation.
    property bool visibleOnScreen: true
    // Negative: no limit.
    property real availableWidth: -1

    readonly property bool usesCompactFont: hasCompactFont && availableWidth >= 0
        && normalMetrics.advanceWidth(scramble.groupedCode(code)) > availableWidth
    readonly property font lineFont: usesCompactFont ? compactFont : font

    implicitWidth: glyphRow.item ? glyphRow.item.implicitWidth : settledLine.implicitWidth
    implicitHeight: glyphRow.item ? glyphRow.item.implicitHeight : settledLine.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: scramble.accessibleText

    FontMetrics {
        id: normalMetrics
        font: root.font
    }

    CodeScramble {
        id: scramble
        objectName: "codeScramble"
        code: root.code
        visibleOnScreen: root.visibleOnScreen && root.visible
        reduceMotion: KivoMotion.reduced
        onCrossFade: fade.restart()
    }

    // The code at rest: most codes are, and one Text costs far less to make
    // than a row of them.
    Text {
        id: settledLine
        objectName: "settledCode"
        visible: !glyphRow.active
        text: glyphRow.active ? "" : scramble.line
        textFormat: Text.PlainText
        font: root.lineFont
        color: root.color
        Accessible.ignored: true
    }

    Loader {
        id: glyphRow
        objectName: "scramblingCode"
        active: scramble.animating
        sourceComponent: Row {
            Repeater {
                model: scramble.characters.length
                Text {
                    required property int index
                    readonly property int phase: scramble.phases[index] ?? CodeScramble.Settled
                    text: scramble.characters[index] ?? ""
                    textFormat: Text.PlainText
                    font: root.lineFont
                    color: phase === CodeScramble.Flash ? KivoPalette.accent
                        : phase === CodeScramble.Scrambling ? KivoPalette.textSecondary : root.color
                    // A glyph that locks in fades from the accent to the text colour
                    // (only then: a change of appearance shows at once).
                    Behavior on color {
                        enabled: phase === CodeScramble.Settled && scramble.animating
                        ColorAnimation { duration: 500; easing.type: Easing.OutQuad }
                    }
                    Accessible.ignored: true
                }
            }
        }
    }

    // Reduced motion: the new code fades in. It never scrambles then, so only
    // the settled line fades.
    NumberAnimation {
        id: fade
        target: settledLine
        property: "opacity"
        from: 0
        to: 1
        duration: 200
        easing.type: Easing.InOutQuad
    }
}
