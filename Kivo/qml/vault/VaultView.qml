import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Kivo

// The main window's screen while the vault is open: a toolbar with the search
// and the add and import actions, the notices that matter now, the grid of
// entry cards shown here, the entries hidden here, and the copied toast. The
// editor, the sign-in sheet and the delete question go with the screen.
// Its first frame is made of plain Qt Quick items: what needs Qt Quick
// Controls (the scroll bar, hints, the parts with buttons that show only
// sometimes, the sheets and the alert) is loaded from its file when it is
// first shown, so a launch does not wait for the Controls to load.
Item {
    id: view
    objectName: "vaultView"

    readonly property var hostWindow: Window.window
    readonly property bool windowShown: hostWindow !== null && hostWindow.visible
        && hostWindow.visibility !== Window.Minimized
    // For the parts that take the presenter as their own `presenter`.
    property alias vaultPresenter: presenter
    property string pendingDeletionId: ""
    onPendingDeletionIdChanged: {
        if (pendingDeletionId.length > 0) {
            deleteAlert.active = true
            deleteAlert.item.open()
        } else {
            Qt.callLater(view.reopenUnsavedDraft)
        }
    }

    VaultPresenter {
        id: presenter
        objectName: "vaultPresenter"
        window: view.hostWindow
    }
    ToastCenter {
        id: toasts
        objectName: "toasts"
    }
    // Codes move only while the window is seen.
    CodeTickerHold {
        active: view.windowShown
    }
    EntryListModel {
        id: shownEntries
        objectName: "shownEntries"
        scope: EntryListModel.ShownHere
    }
    EntryListModel {
        id: hiddenEntries
        objectName: "hiddenEntries"
        scope: EntryListModel.HiddenHere
    }

    // Set once this screen has shown its first frame: what that frame does not
    // show (the copied toast) is made after it. The window announces each
    // frame on this thread before drawing it; the flag follows on the next
    // turn of the event loop.
    property bool firstFrameShown: false
    Connections {
        target: view.hostWindow
        enabled: !view.firstFrameShown
        function onAfterAnimating() {
            Qt.callLater(view.markFirstFrameShown)
        }
    }
    function markFirstFrameShown() {
        firstFrameShown = true
    }

    Component.onCompleted: {
        presenter.appeared()
        if (hostWindow)
            hostWindow.title = qsTr("Vault")
        Qt.callLater(view.reopenUnsavedDraft)
    }
    Component.onDestruction: {
        if (hostWindow)
            hostWindow.title = "Kivo"
    }

    function startAdd() {
        if (!presenter.writable || editorSheet)
            return
        const sheet = editorSheetMade()
        if (!sheet)
            return
        presenter.prepareEditor(sheet.editor, "")
        showEditor(sheet, "")
    }
    function startEdit(entryId) {
        if (editorSheet)
            return
        const sheet = editorSheetMade()
        if (!sheet)
            return
        presenter.prepareEditor(sheet.editor, entryId)
        showEditor(sheet, entryId)
    }
    // A draft the server did not take comes back in the editor, with the
    // reason, as soon as nothing else is asked of the user.
    function reopenUnsavedDraft() {
        if (editorSheet || !presenter.hasUnsavedDraft || presenter.isPresentingSignIn
                || pendingDeletionId.length > 0)
            return
        const sheet = editorSheetMade()
        if (sheet)
            showEditor(sheet, presenter.reopenUnsavedDraft(sheet.editor))
    }
    Connections {
        target: presenter
        function onChanged() {
            if (presenter.hasUnsavedDraft && !view.editorSheet)
                Qt.callLater(view.reopenUnsavedDraft)
        }
    }

    Shortcut {
        sequence: "Ctrl+N"
        enabled: presenter.canAdd
        onActivated: view.startAdd()
    }
    Shortcut {
        sequence: StandardKey.Find
        onActivated: searchField.forceActiveFocus()
    }

    // The toolbar.
    Rectangle {
        id: toolbar
        objectName: "vaultToolbar"
        // Over the grid, which scrolls under it.
        z: 2
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        // The window's own top colour, slightly see-through, in both appearances.
        color: Qt.rgba(KivoPalette.backgroundTop.r, KivoPalette.backgroundTop.g, KivoPalette.backgroundTop.b, 0.92)
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: KivoPalette.hairline
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 22
            anchors.rightMargin: 22
            spacing: 8

            SearchField {
                id: searchField
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.maximumWidth: 320
                Layout.minimumWidth: 120
                placeholderText: qsTr("Search")
                text: AppState.searchText
                onTextEdited: AppState.searchText = text
                Accessible.name: qsTr("Search")
                Keys.onEscapePressed: {
                    AppState.searchText = ""
                    text = ""
                }
            }
            Item { Layout.fillWidth: true }
            ToolbarButton {
                objectName: "addButton"
                text: qsTr("Add Provider")
                symbol: "plus"
                symbolSize: 12
                hint: qsTr("Add provider (Ctrl+N)")
                enabled: presenter.canAdd
                onClicked: view.startAdd()
            }
            ToolbarButton {
                objectName: "importButton"
                text: qsTr("Import QR Code from Screen")
                label: view.width < 640 ? qsTr("Import QR") : text
                symbol: "qrcode.viewfinder"
                hint: qsTr("Import QR code from screen")
                enabled: presenter.canImport
                onClicked: presenter.importFromScreen()
            }
            ToolbarButton {
                objectName: "settingsButton"
                text: qsTr("Settings")
                label: view.width >= 640 ? text : ""
                symbol: "slider.horizontal.3"
                hint: qsTr("Settings (Ctrl+,)")
                onClicked: SettingsWindowOpener.open()
            }
        }
    }

    GridView {
        id: grid
        objectName: "entryGrid"
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        x: 22
        // The content is the window's width less 44; the grid reaches 10 further
        // so that the last column's gap lies outside it.
        readonly property real usableWidth: parent.width - 44
        width: usableWidth + 10
        clip: false
        topMargin: 14
        bottomMargin: 64
        readonly property int columns: Math.max(1, Math.floor((usableWidth + 10) / 350))
        cellWidth: Math.floor((usableWidth + 10) / columns)
        cellHeight: 76 + 10
        boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
        // A notice that comes or goes above the grid moves the grid's origin;
        // until the user scrolls, the grid stays at its top with the notices in view.
        property bool scrolledByUser: false
        onMovementStarted: scrolledByUser = true
        onMovementEnded: scrolledByUser = !atYBeginning
        onOriginYChanged: {
            if (!scrolledByUser)
                Qt.callLater(grid.keepAtTop)
        }
        function keepAtTop() {
            if (!scrolledByUser && !moving)
                contentY = originY - topMargin
        }
        model: shownEntries
        keyNavigationEnabled: true
        focus: true

        header: Column {
            width: grid.usableWidth
            spacing: 10
            bottomPadding: notices.visibleChildren.length > 0 || emptyContent.visible ? 10 : 0

            Column {
                id: notices
                width: parent.width
                spacing: 10
                Loader {
                    active: presenter.showsSessionExpiredNotice
                    visible: active
                    width: parent.width
                    Component.onCompleted: setSource("SessionExpiredNotice.qml", { presenter: view.vaultPresenter })
                }
                Loader {
                    active: presenter.isOffline
                    visible: active
                    width: parent.width
                    sourceComponent: OfflineBanner {}
                }
                // The notices are made while they show: a hidden callout
                // still matches its font, which a launch need not wait for.
                Loader {
                    active: presenter.undecryptableNotice.length > 0
                    visible: active
                    width: parent.width
                    sourceComponent: NoticeCallout {
                        objectName: "undecryptableNotice"
                        message: presenter.undecryptableNotice
                        systemImage: "eye.slash"
                    }
                }
                Loader {
                    active: presenter.errorNotice.length > 0
                    visible: active
                    width: parent.width
                    sourceComponent: NoticeCallout {
                        objectName: "errorNotice"
                        message: presenter.errorNotice
                        systemImage: "exclamationmark.circle"
                    }
                }
                Text {
                    objectName: "infoText"
                    visible: presenter.infoText.length > 0
                    width: parent.width
                    text: presenter.infoText
                    textFormat: Text.PlainText
                    font: KivoFont.system(13)
                    color: KivoPalette.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            Item {
                id: emptyContent
                visible: presenter.emptyKind !== VaultPresenter.None
                width: parent.width
                height: visible ? (presenter.emptyKind === VaultPresenter.EmptyVault ? emptyCard.height : noEntries.height) + 40 : 0
                Text {
                    id: noEntries
                    objectName: "noEntriesText"
                    visible: presenter.emptyKind === VaultPresenter.NoMatches || presenter.emptyKind === VaultPresenter.AllHidden
                    y: 40
                    width: parent.width
                    text: presenter.noEntriesText
                    textFormat: Text.PlainText
                    font: KivoFont.system(13)
                    color: KivoPalette.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Loader {
                    id: emptyCard
                    active: presenter.emptyKind === VaultPresenter.EmptyVault
                    visible: active
                    y: 40
                    width: Math.min(500, parent.width)
                    x: (parent.width - width) / 2
                    Component.onCompleted: setSource("VaultEmptyState.qml",
                        { objectName: "emptyState", presenter: view.vaultPresenter })
                    onLoaded: {
                        item.addRequested.connect(view.startAdd)
                        item.importRequested.connect(presenter.importFromScreen)
                    }
                }
            }
        }

        delegate: Item {
            id: cell
            required property int index
            required property string entryId
            required property string title
            required property string issuer
            required property string name
            required property color accentColor
            required property string symbolName
            required property bool isPinned
            required property string code
            required property string nextCode
            required property int secondsRemaining
            required property int period
            width: grid.cellWidth
            height: grid.cellHeight

            EntryCard {
                objectName: "entryCard" + cell.index
                width: cell.width - 10
                height: 76
                entryId: cell.entryId
                title: cell.title
                issuer: cell.issuer
                name: cell.name
                accentColor: cell.accentColor
                symbolName: cell.symbolName
                isPinned: cell.isPinned
                code: cell.code
                nextCode: cell.nextCode
                secondsRemaining: cell.secondsRemaining
                period: cell.period
                visibleOnScreen: view.windowShown
                canPin: presenter.writable
                canEdit: presenter.writable
                canDelete: presenter.writable
                onCopyRequested: toasts.show(shownEntries.copyCode(cell.index), 1.6)
                onPinToggled: presenter.togglePinned(cell.entryId)
                onEditRequested: view.startEdit(cell.entryId)
                onDeleteRequested: view.pendingDeletionId = cell.entryId
            }
        }

        add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.InOutQuad } }
        displaced: Transition { NumberAnimation { properties: "x,y"; duration: 250; easing.type: Easing.InOutQuad } }

        footer: Item {
            width: grid.width
            // The last row's cells end in their 10-point gap: 8 more above the section.
            height: hidden.active ? hidden.height + 8 : 0
            Loader {
                id: hidden
                active: hiddenEntries.count > 0
                y: 8
                width: parent.width - 10
                Component.onCompleted: setSource("HiddenSection.qml",
                    { objectName: "hiddenSection", presenter: view.vaultPresenter, entries: hiddenEntries })
            }
        }
    }

    // Made once the screen has shown its first frame, which it is not part of.
    Loader {
        active: view.firstFrameShown
        anchors.horizontalCenter: parent.horizontalCenter
        y: toasts.hasMessage ? parent.height - height - 22 : parent.height + 4
        opacity: toasts.hasMessage ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250 } }
        sourceComponent: CopiedToast {
            objectName: "copiedToast"
            text: toasts.message
        }
    }

    // The editor is loaded from its file at its first opening, not with the
    // screen: most launches never open it, and its types would slow the
    // vault's first frame. Each opening gets a sheet of its own, gone when it
    // closes, so nothing of one opening (a key shown, a group opened, where
    // the focus was) is left at the next.
    property var editorComponent: null
    // The sheet shown now.
    property var editorSheet: null
    function editorSheetMade() {
        if (!editorComponent)
            editorComponent = Qt.createComponent("ProviderEditorSheet.qml")
        const sheet = editorComponent.createObject(view, { transientParent: view.hostWindow })
        if (!sheet)
            console.warn(editorComponent.errorString())
        return sheet
    }
    // Shows a sheet whose editor is filled: for a new entry when `entryId` is
    // empty, else for that entry.
    function showEditor(sheet, entryId) {
        sheet.entryId = entryId
        sheet.heading = entryId.length > 0 ? qsTr("Edit Provider") : qsTr("Add Provider")
        sheet.deletionTitle = entryId.length > 0 ? presenter.deletePromptFor(entryId) : ""
        sheet.saveRequested.connect(() => presenter.save(sheet.editor, sheet.entryId))
        sheet.deleteRequested.connect(() => presenter.deleteEntry(sheet.entryId))
        sheet.finished.connect(() => view.closeEditor(sheet))
        editorSheet = sheet
        sheet.visible = Qt.binding(() => view.windowShown)
    }
    function closeEditor(sheet) {
        if (editorSheet !== sheet)
            return
        editorSheet = null
        sheet.visible = false
        sheet.destroy()
        Qt.callLater(view.reopenUnsavedDraft)
    }

    // Made while asked for, from its file: a window of its own, which most
    // launches never need, over the whole sign-in form's types.
    Loader {
        active: presenter.isPresentingSignIn
        source: "../account/ReauthenticationSheet.qml"
        onLoaded: {
            item.transientParent = Qt.binding(() => view.hostWindow)
            item.visible = Qt.binding(() => view.windowShown)
            item.dismissed.connect(() => presenter.isPresentingSignIn = false)
        }
    }

    // Made at the first delete and kept.
    Loader {
        id: deleteAlert
        active: false
        source: "../kit/KivoAlert.qml"
        onLoaded: {
            item.objectName = "deleteAlert"
            item.title = Qt.binding(() => presenter.deletePromptFor(view.pendingDeletionId))
            item.message = presenter.deleteMessage()
            item.buttons = [{ text: qsTr("Delete"), role: "destructive" }, { text: qsTr("Cancel"), role: "cancel" }]
            item.buttonClicked.connect((index) => {
                const id = view.pendingDeletionId
                view.pendingDeletionId = ""
                if (index === 0)
                    presenter.deleteEntry(id)
            })
        }
    }

    // The grid's scroll bar shows only while the grid scrolls, so it is made
    // once the first frame has shown: loading it sooner set up Qt Quick
    // Controls beside the cards, whose making waited on the same type
    // registry meanwhile.
    Loader {
        anchors.top: grid.top
        anchors.bottom: grid.bottom
        anchors.right: parent.right
        asynchronous: true
        active: view.firstFrameShown
        Component.onCompleted: setSource("VaultScrollBar.qml", { flickable: grid })
    }
}
