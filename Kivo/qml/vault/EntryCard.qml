import QtQuick
import QtQuick.Layouts
import Kivo

// One entry in the vault's grid: tile, labels, the live code with its ring and,
// in a period's last seconds, the next code. A click, Return, Space or the
// accessibility press copies the code; the card turns green for 1.5 s. The
// menu offers pin, edit and delete only when the screen allows them.
Item {
    id: card
    property string entryId
    property string title
    property string issuer
    property string name
    property color accentColor: KivoPalette.accent
    property string symbolName: "lock.shield.fill"
    property bool isPinned: false
    property string code
    property string nextCode
    property int secondsRemaining: 0
    property int period: 30
    property bool visibleOnScreen: true
    property bool canPin: false
    property bool canEdit: false
    property bool canDelete: false

    readonly property string label: issuer.length > 0 ? issuer : name
    // What the card reads as, like a button's text.
    readonly property string text: label
    readonly property bool copied: mark.active
    readonly property bool showsPreview: nextCode.length > 0 && !copied

    // Copies the code as of now, not as of the last tick; returns the toast text.
    signal copyRequested()
    signal pinToggled()
    signal editRequested()
    signal deleteRequested()

    function copyCode() {
        card.copyRequested()
        mark.mark()
    }

    implicitHeight: 76
    implicitWidth: 340
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: [title, issuer.length > 0 && name.length > 0 ? name : "", codeText.Accessible.name,
        showsPreview ? qsTr("Next code %1").arg(previewScramble.groupedCode(nextCode)) : "",
        ring.Accessible.name].filter(part => part.length > 0).join(", ")
    Accessible.description: qsTr("Copies the code")
    Accessible.onPressAction: card.copyCode()
    Keys.onReturnPressed: card.copyCode()
    Keys.onEnterPressed: card.copyCode()
    Keys.onSpacePressed: card.copyCode()

    CopiedMark {
        id: mark
        seconds: 1.5
    }
    CodeScramble {
        id: previewScramble
    }

    // The plain chrome and the copied one cross-fade, so only the copy animates
    // and a change of appearance shows at once.
    property real copiedLevel: copied ? 1 : 0
    Behavior on copiedLevel { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    CardBackground {
        id: chrome
        anchors.fill: parent
        cornerRadius: 14
        opacity: 1 - card.copiedLevel
        border.color: card.activeFocus ? KivoPalette.accent : KivoPalette.hairline
    }
    // The copied chrome is made only while it shows.
    Loader {
        anchors.fill: parent
        active: card.copiedLevel > 0
        sourceComponent: CardBackground {
            cornerRadius: 14
            opacity: card.copiedLevel
            tint: KivoPalette.success
            border.color: card.activeFocus ? KivoPalette.accent
                : Qt.rgba(KivoPalette.success.r, KivoPalette.success.g, KivoPalette.success.b, 0.45)
        }
    }
    // The hover tint, over the fill and under the content.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: KivoPalette.textPrimary
        opacity: hover.hovered && !card.copied ? 0.025 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 16
        spacing: 12

        ProviderTile {
            size: 34
            symbolName: card.symbolName
            accentColor: card.accentColor
            isPinned: card.isPinned
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Text {
                text: card.label
                textFormat: Text.PlainText
                font: KivoFont.system(13.5, KivoFont.Semibold)
                color: KivoPalette.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Text {
                visible: card.issuer.length > 0 && card.name.length > 0
                text: card.name
                textFormat: Text.PlainText
                font: KivoFont.system(11.5)
                color: KivoPalette.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            spacing: 1
            // Flags are added, not or-ed, on the launch's screens: the QML compiler
            // makes a sum of enum values a constant, while | leaves the binding to
            // the interpreter, whose first Qt enum builds Qt's whole enum table.
            Layout.alignment: Qt.AlignVCenter + Qt.AlignRight
            DecryptingCodeText {
                id: codeText
                objectName: "codeText"
                code: card.code
                font: KivoFont.monospaced(22, KivoFont.Semibold)
                compactFont: KivoFont.monospaced(18, KivoFont.Semibold)
                hasCompactFont: true
                availableWidth: Math.max(0, card.width - 14 - 16 - 34 - 12 - 12 - 20 - 12 - 60)
                color: card.copied ? KivoPalette.success : KivoPalette.textPrimary
                visibleOnScreen: card.visibleOnScreen
                Layout.alignment: Qt.AlignRight
            }
            // Made only while it shows, its fade out included: a hidden text
            // still lays itself out, in a font nothing else on the card uses.
            Loader {
                opacity: card.showsPreview ? 1 : 0
                active: card.showsPreview || opacity > 0
                visible: active
                Layout.alignment: Qt.AlignRight
                Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                sourceComponent: Text {
                    objectName: "nextCodePreview"
                    text: qsTr("next %1").arg(previewScramble.groupedCode(card.nextCode))
                    textFormat: Text.PlainText
                    font: KivoFont.monospaced(10.5)
                    color: KivoPalette.textSecondary
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }
        }
        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter
            // Made only while the card is copied, its fade out included.
            Loader {
                anchors.centerIn: parent
                opacity: card.copied ? 1 : 0
                scale: card.copied ? 1 : 0.6
                active: card.copied || opacity > 0
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
                Behavior on scale { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
                sourceComponent: KivoSymbol {
                    name: "checkmark"
                    size: 13
                    color: KivoPalette.success
                }
            }
            CountdownRing {
                id: ring
                anchors.centerIn: parent
                size: 20
                remaining: card.secondsRemaining
                total: card.period
                opacity: card.copied ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered)
                card.hintMade = true
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton + Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                card.entryMenu().popup()
            else
                card.copyCode()
        }
    }
    // Made at the card's first hover and kept: most cards are never hovered,
    // and a hint on every card slows the vault's first frame.
    property bool hintMade: false
    Loader {
        anchors.fill: parent
        active: card.hintMade
        sourceComponent: HoverHint {
            objectName: "copyHint"
            text: qsTr("Click to copy the code")
            delay: 800
            shown: hover.hovered && !(card.menu && card.menu.visible)
        }
    }

    // Made at its first opening, from its file: most cards are never
    // right-clicked, and a menu on every card, or even its types, slow the
    // vault's first frame.
    property var menu: null
    function entryMenu() {
        if (!menu) {
            const component = Qt.createComponent("EntryCardMenu.qml")
            menu = component.createObject(card, { card: card })
            if (!menu)
                console.warn(component.errorString())
        }
        return menu
    }
}
