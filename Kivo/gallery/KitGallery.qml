import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// Every component of the visual kit, in the states the screens use.
Window {
    id: window
    width: 980
    height: 760
    visible: true
    title: "Kivo kit gallery"
    color: KivoPalette.backgroundBottom
    readonly property int pageHeight: page.implicitHeight + 48

    CodeTickerHold {
        active: window.visible && window.visibility !== Window.Minimized
    }
    ToastCenter {
        id: toasts
    }

    KivoBackground {
        objectName: "backdrop"
        anchors.fill: parent
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: page.implicitHeight + 48

        ColumnLayout {
            id: page
            x: 24
            y: 24
            width: scroller.availableWidth - 48
            spacing: 26

            // Title, mark and the appearance switch.
            RowLayout {
                spacing: 14
                Layout.fillWidth: true
                KivoAppIcon {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                }
                ColumnLayout {
                    spacing: 2
                    Text {
                        text: "Kivo visual kit"
                        textFormat: Text.PlainText
                        font: KivoFont.system(17, KivoFont.Semibold)
                        color: KivoPalette.textPrimary
                    }
                    Text {
                        text: "Appearance: " + KivoAppearance.preference + (KivoPalette.dark ? " (dark)" : " (light)")
                        textFormat: Text.PlainText
                        font: KivoFont.callout
                        color: KivoPalette.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
                Repeater {
                    model: [["System", "system"], ["Light", "light"], ["Dark", "dark"]]
                    delegate: GlassButton {
                        required property var modelData
                        text: modelData[0]
                        isCompact: true
                        labelColor: KivoAppearance.preference === modelData[1] ? KivoPalette.accent
                                                                               : KivoPalette.textPrimary
                        onClicked: KivoAppearance.preference = modelData[1]
                    }
                }
            }

            Section { title: "Palette" }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: KivoPalette.roleNames
                    delegate: ColumnLayout {
                        required property string modelData
                        width: 108
                        spacing: 4
                        Rectangle {
                            Layout.preferredWidth: 108
                            Layout.preferredHeight: 40
                            radius: 8
                            color: { KivoPalette.dark; return KivoPalette.role(modelData) }
                            border.width: 1
                            border.color: KivoPalette.hairline
                        }
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            font: KivoFont.footnote
                            color: KivoPalette.textSecondary
                            elide: Text.ElideRight
                            Layout.preferredWidth: 108
                        }
                    }
                }
                Repeater {
                    model: [["brandOrange", KivoPalette.brandOrange], ["brandOrangeLight", KivoPalette.brandOrangeLight],
                        ["markInk", KivoPalette.markInk]]
                    delegate: ColumnLayout {
                        required property var modelData
                        width: 108
                        spacing: 4
                        Rectangle {
                            Layout.preferredWidth: 108
                            Layout.preferredHeight: 40
                            radius: 8
                            color: modelData[1]
                        }
                        Text {
                            text: modelData[0]
                            textFormat: Text.PlainText
                            font: KivoFont.footnote
                            color: KivoPalette.textSecondary
                        }
                    }
                }
            }

            Section { title: "Buttons" }
            RowLayout {
                spacing: 12
                AccentButton {
                    objectName: "accentButton"
                    text: "Copy sample code"
                    onClicked: {
                        KivoClipboard.copyConcealed("492039", 60)
                        toasts.show("Sample code copied", 1.6)
                    }
                }
                AccentButton { text: "Disabled"; enabled: false }
                GlassButton { text: "Cancel" }
                GlassButton { text: "Compact"; isCompact: true }
                GlassButton { text: "Disabled"; enabled: false }
                LinkButton { text: "Forgot password?" }
                LinkButton { text: "Delete entry"; color: KivoPalette.danger }
                LinkButton { text: "Disabled link"; enabled: false }
            }
            ColumnLayout {
                Layout.preferredWidth: 400
                spacing: 8
                AccentButton { text: "Wide accent"; isWide: true }
                GlassButton { text: "Wide glass"; isWide: true }
            }

            Section { title: "Notes, cards and fields" }
            GridLayout {
                columns: 2
                columnSpacing: 20
                rowSpacing: 14
                Layout.fillWidth: true
                NoticeCallout {
                    Layout.preferredWidth: 420
                    message: "We couldn't reach Kivo's servers. Your codes keep working from this computer, and Kivo tries again in a moment. Check your connection if this lasts."
                }
                ActionNote {
                    Layout.preferredWidth: 420
                    message: "2 entries are hidden on this computer. Show them here from the list below."
                    systemImage: "eye.slash"
                    GlassButton { text: "Show"; isCompact: true }
                }
                InfoNote {
                    Layout.preferredWidth: 420
                    message: "Your recovery passphrase unlocks your vault on a new computer. Kivo never sends it anywhere; keep it somewhere safe, such as a password manager or on paper."
                }
                CardBackground {
                    objectName: "tintedCard"
                    tint: KivoPalette.accent
                    cornerRadius: 12
                    Layout.preferredWidth: 420
                    Layout.preferredHeight: 56
                    Text {
                        anchors.centerIn: parent
                        text: "A card tinted with the accent"
                        textFormat: Text.PlainText
                        font: KivoFont.body
                        color: KivoPalette.textPrimary
                    }
                }
                CardBackground {
                    cornerRadius: 12
                    Layout.preferredWidth: 420
                    Layout.preferredHeight: 56
                    Text {
                        anchors.centerIn: parent
                        text: "A plain card"
                        textFormat: Text.PlainText
                        font: KivoFont.body
                        color: KivoPalette.textPrimary
                    }
                }
                ColumnLayout {
                    spacing: 8
                    Layout.preferredWidth: 420
                    Layout.maximumWidth: 420
                    KivoTextField {
                        Layout.fillWidth: true
                        placeholderText: "Email address"
                    }
                    KivoTextField {
                        Layout.fillWidth: true
                        text: "JBSWY3DP!"
                        showsWarning: true
                    }
                }
            }
            Rectangle {
                Layout.preferredWidth: 560
                Layout.preferredHeight: 300
                color: "transparent"
                border.width: 1
                border.color: KivoPalette.divider
                KivoBackground { anchors.fill: parent; anchors.margins: 1 }
                GlassScreen {
                    anchors.fill: parent
                    maxWidth: 360
                    KivoAppIcon { width: 56; height: 56; anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        width: parent.width
                        text: "A single-card screen"
                        textFormat: Text.PlainText
                        font: KivoFont.system(17, KivoFont.Semibold)
                        color: KivoPalette.textPrimary
                        horizontalAlignment: Text.AlignHCenter
                    }
                    AccentButton { text: "Unlock"; width: parent.width }
                }
            }

            Section { title: "Countdown rings" }
            RowLayout {
                spacing: 22
                Repeater {
                    model: [[30, 30], [6, 30], [5, 30], [1, 30], [12, 0]]
                    delegate: ColumnLayout {
                        required property var modelData
                        spacing: 6
                        RowLayout {
                            spacing: 10
                            CountdownRing { remaining: modelData[0]; total: modelData[1]; size: 20 }
                            CountdownRing { remaining: modelData[0]; total: modelData[1]; size: 14 }
                            CountdownRing { remaining: modelData[0]; total: modelData[1]; size: 36; showsSeconds: true }
                        }
                        Text {
                            text: modelData[0] + " of " + modelData[1]
                            textFormat: Text.PlainText
                            font: KivoFont.footnote
                            color: KivoPalette.textSecondary
                        }
                    }
                }
                ColumnLayout {
                    spacing: 6
                    CountdownRing {
                        remaining: { KivoTicker.serverNow; return KivoTicker.secondsRemaining(30) }
                        total: 30
                        size: 36
                        showsSeconds: true
                    }
                    Text { text: "live"; textFormat: Text.PlainText; font: KivoFont.footnote; color: KivoPalette.textSecondary }
                }
            }

            Section { title: "Entry tiles: every issuer keyword at 34, 32, 26 (plain) and 24" }
            Flow {
                Layout.fillWidth: true
                spacing: 14
                Repeater {
                    model: ProviderLook.issuerKeywords
                    delegate: ColumnLayout {
                        id: keywordCell
                        required property string modelData
                        required property int index
                        width: 150
                        spacing: 6
                        RowLayout {
                            spacing: 6
                            Layout.topMargin: 6
                            Repeater {
                                model: [[34, true], [32, true], [26, false], [24, true]]
                                delegate: ProviderTile {
                                    required property var modelData
                                    size: modelData[0]
                                    colored: modelData[1]
                                    symbolName: ProviderLook.symbolName(keywordCell.modelData)
                                    accentColor: ProviderLook.accentColor(keywordCell.modelData, "alice")
                                    isPinned: keywordCell.index % 5 === 0 && modelData[0] === 34
                                }
                            }
                        }
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            font: KivoFont.footnote
                            color: KivoPalette.textSecondary
                        }
                    }
                }
            }

            Section { title: "Symbols" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: KivoIcons.names().concat(["not.a.symbol"])
                    delegate: RowLayout {
                        required property string modelData
                        width: 300
                        spacing: 8
                        KivoSymbol { name: modelData; size: 20; color: KivoPalette.textPrimary }
                        Text {
                            text: modelData
                            textFormat: Text.PlainText
                            font: KivoFont.callout
                            color: KivoPalette.textSecondary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Section { title: "Mark, icon and toast" }
            RowLayout {
                spacing: 18
                KivoMark { width: 13; height: 17; color: KivoPalette.textPrimary }
                KivoMark { width: 57; height: 75; color: KivoPalette.textPrimary }
                Repeater {
                    model: [72, 64, 56, 48]
                    delegate: KivoAppIcon {
                        required property int modelData
                        Layout.preferredWidth: modelData
                        Layout.preferredHeight: modelData
                    }
                }
            }
            RowLayout {
                spacing: 18
                CopiedToast { text: "GitHub code copied" }
                CopiedToast {
                    text: "A toast with a long message wraps onto at most three lines and is cut after the third one, however long the label of the entry it confirms happens to be, even when it goes on and on"
                }
            }
        }
    }

    CopiedToast {
        text: toasts.message
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        opacity: toasts.hasMessage ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
    }

    component Section: Text {
        property string title
        text: title
        textFormat: Text.PlainText
        font: KivoFont.headline
        color: KivoPalette.textPrimary
        Layout.topMargin: 4
    }
}
