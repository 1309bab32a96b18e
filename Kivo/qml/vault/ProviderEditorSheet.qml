import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kivo

// The sheet that adds an entry (by setup key or pasted link) or changes one.
// It edits its own draft; Save hands the valid draft to `saveRequested` and
// closes, the confirmed delete calls `deleteRequested` and closes. The sheet
// follows the height of its content. One sheet serves one opening: the
// presenter makes a new one each time.
KivoSheet {
    id: sheet
    objectName: "providerEditorSheet"
    property string heading
    // Empty: a new entry.
    property string entryId
    property string deletionTitle
    readonly property bool allowsDeletion: entryId.length > 0
    readonly property alias editor: editorModel

    signal saveRequested()
    signal deleteRequested()
    // Cancel, Escape, the title bar, or the end of Save or Delete.
    signal finished()

    sheetTitle: heading
    width: 440
    height: content.implicitHeight + 48
    minimumWidth: 440
    maximumWidth: 440
    onDismissed: sheet.finished()

    function save() {
        if (!editorModel.canSave)
            return
        sheet.saveRequested()
        sheet.finished()
    }

    ProviderEditorModel {
        id: editorModel
        objectName: "editorModel"
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible && !deleteAlert.visible && !linkField.activeFocus
        onActivated: sheet.save()
    }

    ColumnLayout {
        id: content
        width: 440 - 48
        x: 24
        y: 24
        spacing: 18

        RowLayout {
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: 10
                color: KivoPalette.subtleFill
                Accessible.ignored: true
                KivoSymbol {
                    anchors.centerIn: parent
                    objectName: "previewSymbol"
                    name: editorModel.previewSymbolName
                    size: 16
                    color: editorModel.previewUsesAccent ? KivoPalette.accent : editorModel.previewAccentColor
                }
            }
            Text {
                text: sheet.heading
                textFormat: Text.PlainText
                font: KivoFont.system(22, KivoFont.Heavy)
                color: KivoPalette.textPrimary
                Accessible.role: Accessible.Heading
            }
        }

        // A draft given back after its save did not reach the server, and why.
        NoticeCallout {
            objectName: "saveFailureNote"
            visible: editorModel.saveFailureNote.length > 0
            message: editorModel.saveFailureNote
            Layout.fillWidth: true
        }

        // The method picker: only when adding.
        Rectangle {
            visible: editorModel.allowsURIEntry
            Layout.fillWidth: true
            implicitHeight: 30
            radius: 8
            color: KivoPalette.subtleFill
            Accessible.role: Accessible.PageTabList
            Accessible.name: qsTr("Method")
            RowLayout {
                anchors.fill: parent
                anchors.margins: 2
                spacing: 2
                Repeater {
                    model: [qsTr("Manual Entry"), qsTr("otpauth URI")]
                    Rectangle {
                        required property int index
                        required property string modelData
                        objectName: "methodSegment" + index
                        readonly property bool selected: (index === 1) === (editorModel.entryMode === ProviderEditorModel.Link)
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 6
                        color: selected ? KivoPalette.cardFill : "transparent"
                        border.width: selected ? 1 : 0
                        border.color: KivoPalette.hairline
                        activeFocusOnTab: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData
                        Accessible.checked: selected
                        Accessible.onPressAction: choose()
                        Keys.onSpacePressed: choose()
                        function choose() {
                            editorModel.entryMode = index === 1 ? ProviderEditorModel.Link : ProviderEditorModel.Manual
                        }
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font: KivoFont.system(12, parent.selected ? KivoFont.Semibold : KivoFont.Regular)
                            color: parent.activeFocus ? KivoPalette.accent : KivoPalette.textPrimary
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: parent.choose()
                        }
                    }
                }
            }
        }

        // Link mode.
        ColumnLayout {
            visible: editorModel.isLinkMode
            spacing: 10
            Layout.fillWidth: true
            TextArea {
                id: linkField
                objectName: "linkField"
                Layout.fillWidth: true
                text: editorModel.otpauthURI
                onTextChanged: editorModel.otpauthURI = text
                placeholderText: "otpauth://totp/…"
                placeholderTextColor: KivoPalette.textSecondary
                wrapMode: TextEdit.WrapAnywhere
                font: KivoFont.monospaced(12)
                color: KivoPalette.textPrimary
                SecretField.enabled: true
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                leftPadding: 12
                rightPadding: 12
                topPadding: 9
                bottomPadding: 9
                background: FieldBackground {}
            }
            CardBackground {
                visible: editorModel.hasParsedLink
                objectName: "parsedSummary"
                Layout.fillWidth: true
                cornerRadius: 12
                implicitHeight: summary.implicitHeight + 24
                ColumnLayout {
                    id: summary
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        text: qsTr("Parsed provider")
                        textFormat: Text.PlainText
                        font: KivoFont.system(10, KivoFont.Semibold)
                        color: KivoPalette.textSecondary
                    }
                    Text {
                        text: editorModel.parsedName
                        textFormat: Text.PlainText
                        font: KivoFont.system(13, KivoFont.Medium)
                        color: KivoPalette.textPrimary
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        visible: editorModel.parsedIssuer.length > 0
                        text: editorModel.parsedIssuer
                        textFormat: Text.PlainText
                        font: KivoFont.caption
                        color: KivoPalette.textSecondary
                    }
                    Text {
                        visible: editorModel.parsedSettingsLine.length > 0
                        text: editorModel.parsedSettingsLine
                        textFormat: Text.PlainText
                        font: KivoFont.monospaced(10)
                        color: KivoPalette.textSecondary
                    }
                }
            }
            Text {
                visible: !editorModel.hasParsedLink && editorModel.linkFailureMessage.length > 0
                objectName: "linkFailure"
                text: editorModel.linkFailureMessage
                textFormat: Text.PlainText
                font: KivoFont.caption
                color: KivoPalette.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Text {
                visible: editorModel.otpauthURI.trim().length === 0
                text: qsTr("Paste a valid <font face=\"monospace\">otpauth://totp/...</font> URI. Name, issuer, and secret will be extracted automatically.")
                textFormat: Text.StyledText
                font: KivoFont.caption
                color: KivoPalette.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        // Manual mode.
        ColumnLayout {
            visible: !editorModel.isLinkMode
            spacing: 18
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    text: qsTr("Website or service")
                    textFormat: Text.PlainText
                    font: KivoFont.system(12, KivoFont.Semibold)
                    color: KivoPalette.textSecondary
                }
                KivoTextField {
                    objectName: "issuerField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("e.g. GitHub")
                    text: editorModel.issuer
                    onTextEdited: editorModel.issuer = text
                    focus: true
                }
            }
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    text: qsTr("Account (e.g. email)")
                    textFormat: Text.PlainText
                    font: KivoFont.system(12, KivoFont.Semibold)
                    color: KivoPalette.textSecondary
                }
                KivoTextField {
                    objectName: "nameField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("e.g. you@example.com")
                    text: editorModel.name
                    onTextEdited: editorModel.name = text
                }
            }
            ColumnLayout {
                spacing: 8
                Layout.fillWidth: true
                Text {
                    text: qsTr("Setup key")
                    textFormat: Text.PlainText
                    font: KivoFont.system(12, KivoFont.Semibold)
                    color: KivoPalette.textSecondary
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    KivoTextField {
                        id: secretField
                        objectName: "secretField"
                        property bool revealed: false
                        Layout.fillWidth: true
                        placeholderText: qsTr("e.g. JBSW Y3DP EHPK 3PXP")
                        text: editorModel.secret
                        onTextEdited: editorModel.secret = text
                        echoMode: revealed ? TextInput.Normal : TextInput.Password
                        font: KivoFont.monospaced(14)
                        SecretField.enabled: true
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        showsWarning: editorModel.hasInvalidSecret
                    }
                    Item {
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: secretField.revealed ? qsTr("Hide Setup Key") : qsTr("Show Setup Key")
                        Accessible.onPressAction: secretField.revealed = !secretField.revealed
                        Keys.onSpacePressed: secretField.revealed = !secretField.revealed
                        ToolTip.visible: revealArea.containsMouse
                        ToolTip.delay: 600
                        ToolTip.text: secretField.revealed ? qsTr("Hide the setup key") : qsTr("Show the setup key")
                        KivoSymbol {
                            anchors.centerIn: parent
                            name: secretField.revealed ? "eye.slash" : "eye"
                            size: 15
                            color: parent.activeFocus ? KivoPalette.accent : KivoPalette.textSecondary
                        }
                        MouseArea {
                            id: revealArea
                            objectName: "revealButton"
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: secretField.revealed = !secretField.revealed
                        }
                    }
                }
                Text {
                    objectName: "secretNote"
                    text: editorModel.hasInvalidSecret
                        ? qsTr("That setup key isn't valid. It's usually 16 or 32 letters and digits from the website's 2FA settings.")
                        : qsTr("The setup key the website shows next to its QR code (letters A–Z and digits 2–7).")
                    textFormat: Text.PlainText
                    font: KivoFont.caption
                    color: editorModel.hasInvalidSecret ? KivoPalette.warning : KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            Disclosure {
                objectName: "codeSettings"
                title: qsTr("Code Settings")
                Layout.fillWidth: true
                RowLayout {
                    spacing: 8
                    Text { text: qsTr("Algorithm"); textFormat: Text.PlainText; font: KivoFont.system(12); color: KivoPalette.textPrimary; Layout.preferredWidth: 70 }
                    EditorPicker {
                        objectName: "algorithmPicker"
                        Layout.preferredWidth: 150
                        model: ["SHA1", "SHA256", "SHA512"]
                        currentIndex: editorModel.algorithmIndex
                        onActivated: (index) => editorModel.algorithmIndex = index
                    }
                }
                RowLayout {
                    spacing: 8
                    Text { text: qsTr("Digits"); textFormat: Text.PlainText; font: KivoFont.system(12); color: KivoPalette.textPrimary; Layout.preferredWidth: 70 }
                    EditorPicker {
                        objectName: "digitsPicker"
                        Layout.preferredWidth: 150
                        model: [6, 7, 8]
                        currentIndex: Math.max(0, [6, 7, 8].indexOf(editorModel.digits))
                        displayText: editorModel.digits
                        onActivated: (index) => editorModel.digits = [6, 7, 8][index]
                    }
                }
                RowLayout {
                    spacing: 8
                    Text {
                        objectName: "periodLabel"
                        text: editorModel.periodLabel
                        textFormat: Text.PlainText
                        font: KivoFont.system(12)
                        color: KivoPalette.textPrimary
                    }
                    GlassButton {
                        text: "−"
                        isCompact: true
                        enabled: editorModel.canStepPeriodDown
                        Accessible.name: qsTr("Shorter period")
                        onClicked: editorModel.stepPeriodDown()
                    }
                    GlassButton {
                        text: "+"
                        isCompact: true
                        enabled: editorModel.canStepPeriodUp
                        Accessible.name: qsTr("Longer period")
                        onClicked: editorModel.stepPeriodUp()
                    }
                }
                Text {
                    text: qsTr("Most services use SHA1, 6 digits and 30 seconds. Only change these if the service says so.")
                    textFormat: Text.PlainText
                    font: KivoFont.caption
                    color: KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        Disclosure {
            objectName: "appearanceSettings"
            title: qsTr("Appearance")
            Layout.fillWidth: true
            RowLayout {
                Text { text: qsTr("Color hex"); textFormat: Text.PlainText; font: KivoFont.caption; color: KivoPalette.textSecondary; Layout.preferredWidth: 60 }
                KivoTextField {
                    objectName: "colorHexField"
                    Layout.preferredWidth: 120
                    placeholderText: "#FF9500"
                    text: editorModel.brandColorHex
                    onTextEdited: editorModel.brandColorHex = text
                }
            }
            RowLayout {
                Text { text: qsTr("SF Symbol"); textFormat: Text.PlainText; font: KivoFont.caption; color: KivoPalette.textSecondary; Layout.preferredWidth: 60 }
                KivoTextField {
                    Layout.preferredWidth: 180
                    placeholderText: "lock.shield.fill"
                    text: editorModel.logoIdentifier
                    onTextEdited: editorModel.logoIdentifier = text
                }
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true
            EditorCheckBox {
                objectName: "showHereToggle"
                text: editorModel.showHereTitle
                checked: editorModel.visibleOnMac
                onToggled: editorModel.visibleOnMac = checked
            }
            EditorCheckBox {
                objectName: "showOnMobileToggle"
                text: qsTr("Show on iPhone & iPad")
                checked: editorModel.visibleOnMobile
                onToggled: editorModel.visibleOnMobile = checked
            }
            Text {
                objectName: "visibilityNote"
                text: editorModel.isVisibleSomewhere
                    ? qsTr("Entries hidden on a device stay in your vault and are listed under “Hidden on this device” there.")
                    : qsTr("Turn on at least one, so this entry shows up somewhere.")
                textFormat: Text.PlainText
                font: KivoFont.caption
                color: editorModel.isVisibleSomewhere ? KivoPalette.textSecondary : KivoPalette.warning
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            LinkButton {
                visible: sheet.allowsDeletion
                objectName: "deleteEntryButton"
                text: qsTr("Delete Entry…")
                color: KivoPalette.danger
                onClicked: deleteAlert.open()
            }
            Item { Layout.fillWidth: true }
            GlassButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: sheet.finished()
            }
            AccentButton {
                objectName: "saveButton"
                text: qsTr("Save")
                enabled: editorModel.canSave
                onClicked: sheet.save()
            }
        }
    }

    KivoAlert {
        id: deleteAlert
        objectName: "editorDeleteAlert"
        title: sheet.deletionTitle.length > 0 ? sheet.deletionTitle : qsTr("Delete this entry?")
        message: qsTr("This removes it from all your devices. Turn off two-factor authentication on the website first, or keep a backup, so you don't lose access.")
        buttons: [{ text: qsTr("Delete"), role: "destructive" }, { text: qsTr("Cancel"), role: "cancel" }]
        onButtonClicked: (index) => {
            if (index === 0) {
                sheet.deleteRequested()
                sheet.finished()
            }
        }
    }
}
