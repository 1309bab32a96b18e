import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kivo

// The tray panel's content, 300 wide: while the vault is open a search field
// and the current code of every entry shown on this computer (a click copies
// it); while it is locked the unlock; otherwise one line saying what to do in
// the main window. A footer opens Kivo or its settings, or quits.
Item {
    id: view
    // Whether the panel is on screen: the codes tick only then.
    property bool shown: true
    readonly property alias presenter: presenter

    signal openKivoRequested()
    signal settingsRequested()
    signal quitRequested()

    implicitWidth: 300
    implicitHeight: column.implicitHeight
    width: 300

    MenuBarPresenter {
        id: presenter
    }
    CodeTickerHold {
        active: view.shown && presenter.showsVault
    }

    ColumnLayout {
        id: column
        width: 300
        spacing: 0

        // Search header and list, while the vault is open.
        ColumnLayout {
            objectName: "menuBarVault"
            visible: presenter.showsVault
            Layout.fillWidth: true
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.topMargin: 10
                Layout.bottomMargin: 6
                implicitHeight: 28
                radius: 8
                color: KivoPalette.divider

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 6

                    KivoSymbol {
                        name: "magnifyingglass"
                        size: 11
                        color: KivoPalette.textSecondary
                    }
                    TextField {
                        id: searchField
                        objectName: "menuBarSearch"
                        Layout.fillWidth: true
                        placeholderText: "Search"
                        placeholderTextColor: KivoPalette.textSecondary
                        font: KivoFont.system(12.5)
                        color: KivoPalette.textPrimary
                        background: null
                        padding: 0
                        text: presenter.searchText
                        onTextEdited: presenter.searchText = text
                        Accessible.name: "Search providers"
                        Keys.onDownPressed: list.forceActiveFocus()
                    }
                    KivoSymbol {
                        objectName: "menuBarOffline"
                        visible: presenter.isOffline
                        name: "wifi.slash"
                        size: 11
                        color: KivoPalette.textSecondary
                        Accessible.ignored: false
                        Accessible.name: "Offline"
                        ToolTip.visible: offlineHover.hovered
                        ToolTip.text: presenter.offlineText
                        HoverHandler { id: offlineHover }
                    }
                }
            }

            ListView {
                id: list
                objectName: "menuBarList"
                visible: presenter.entries.count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: presenter.panelListHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: presenter.entries
                // Rows of 40 plus the 6 pt bottom padding: the measured height.
                bottomMargin: 6
                onContentHeightChanged: presenter.listHeight = contentHeight + bottomMargin
                Component.onCompleted: presenter.listHeight = contentHeight + bottomMargin
                // Shown only when there is more than fits: a bar beside a short list reads as a fault.
                ScrollBar.vertical: ScrollBar {
                    policy: list.contentHeight + list.bottomMargin > list.height + 0.5 ? ScrollBar.AlwaysOn
                                                                                         : ScrollBar.AlwaysOff
                }

                delegate: MenuBarRow {
                    width: list.width - 12
                    x: 6
                    isCopied: presenter.copiedProviderId === model.entryId
                    canPin: presenter.canPin
                    visibleOnScreen: view.shown
                    onCopyRequested: presenter.copy(model.entryId)
                    onPinRequested: (pinned) => presenter.setPinned(model.entryId, pinned)
                }
            }

            Text {
                objectName: "menuBarEmpty"
                visible: presenter.entries.count === 0
                Layout.fillWidth: true
                padding: 20
                text: presenter.emptyStateText
                textFormat: Text.PlainText
                font: KivoFont.callout
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }

        // The locked block.
        ColumnLayout {
            objectName: "menuBarLocked"
            visible: presenter.isLocked
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 10

            KivoSymbol {
                Layout.alignment: Qt.AlignHCenter
                name: "lock.fill"
                size: 22
                color: KivoPalette.textSecondary
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Kivo is locked."
                textFormat: Text.PlainText
                font: KivoFont.system(KivoFont.callout.pixelSize, KivoFont.Medium)
                color: KivoPalette.textPrimary
            }
            AccentButton {
                objectName: "menuBarUnlock"
                Layout.alignment: Qt.AlignHCenter
                text: presenter.unlockButtonTitle
                onClicked: presenter.unlock()
            }
        }

        // The status block, in every other phase.
        ColumnLayout {
            objectName: "menuBarStatus"
            visible: !presenter.showsVault && !presenter.isLocked
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 8

            KivoMark {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 22 * 570 / 751
                implicitHeight: 22
                color: KivoPalette.textSecondary
                Accessible.ignored: true
            }
            Text {
                objectName: "menuBarStatusText"
                Layout.fillWidth: true
                text: presenter.statusText
                textFormat: Text.PlainText
                font: KivoFont.callout
                color: KivoPalette.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivoPalette.divider
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 2

            MenuTextButton {
                objectName: "menuBarOpenKivo"
                text: "Open Kivo"
                onClicked: view.openKivoRequested()
            }
            MenuTextButton {
                objectName: "menuBarSettings"
                text: "Settings\u2026"
                onClicked: view.settingsRequested()
            }
            Item {
                Layout.fillWidth: true
            }
            MenuTextButton {
                objectName: "menuBarQuit"
                text: "Quit"
                textColor: KivoPalette.textSecondary
                onClicked: view.quitRequested()
            }
        }
    }
}
