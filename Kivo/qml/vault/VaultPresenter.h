#pragma once

#include "Kivo/platform/CaptureWindow.h"

#include "core/Provider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class AppState;
class ProviderEditorModel;
class QRImportService;
class ScreenCapture;
class Sleeper;

// What the vault screen decides: whether the vault can be changed, which
// notices stand above the grid, what shows when no entry does, the sign-in
// sheet, the delete question and the import from the screen. The screen lays
// these out; every change goes to the state as a detached operation.
class VaultPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool writable READ isWritable NOTIFY changed)
    Q_PROPERTY(bool showsSessionExpiredNotice READ showsSessionExpiredNotice NOTIFY changed)
    Q_PROPERTY(QString sessionExpiredNotice READ sessionExpiredNotice CONSTANT)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY changed)
    Q_PROPERTY(QString undecryptableNotice READ undecryptableNotice NOTIFY changed)
    Q_PROPERTY(QString errorNotice READ errorNotice NOTIFY changed)
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(int displayedCount READ displayedCount NOTIFY changed)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY changed)
    Q_PROPERTY(EmptyKind emptyKind READ emptyKind NOTIFY changed)
    Q_PROPERTY(QString noEntriesText READ noEntriesText NOTIFY changed)
    Q_PROPERTY(QString hiddenTitle READ hiddenTitle CONSTANT)
    Q_PROPERTY(bool isImportingQR READ isImportingQR NOTIFY changed)
    Q_PROPERTY(bool canAdd READ isWritable NOTIFY changed)
    Q_PROPERTY(bool canImport READ canImport NOTIFY changed)
    Q_PROPERTY(bool canShowHere READ canShowHere NOTIFY changed)
    Q_PROPERTY(bool isPresentingSignIn READ isPresentingSignIn WRITE setPresentingSignIn NOTIFY changed)
    // A draft whose save did not reach the server waits to be given back in the editor.
    Q_PROPERTY(bool hasUnsavedDraft READ hasUnsavedDraft NOTIFY changed)
    // The window that steps aside while the user selects an area to import.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    // What stands in the grid's place when it is empty.
    enum EmptyKind
    {
        // Entries show.
        None,
        // A search found nothing shown here.
        NoMatches,
        // Every entry is hidden here.
        AllHidden,
        // The vault is empty: the welcome card.
        EmptyVault
    };
    Q_ENUM(EmptyKind)

    // The application's state, the desktop's capture and the services' sleeper.
    explicit VaultPresenter(QObject *parent = nullptr);
    VaultPresenter(AppState *state, std::shared_ptr<ScreenCapture> capture, std::shared_ptr<Sleeper> sleeper,
        QObject *parent = nullptr);
    ~VaultPresenter() override;

    bool isWritable() const;
    bool showsSessionExpiredNotice() const;
    QString sessionExpiredNotice() const;
    bool isOffline() const;
    QString undecryptableNotice() const;
    // The error, unless it only says the user cancelled.
    QString errorNotice() const;
    QString infoText() const;
    // The search text without white space at its ends.
    QString query() const;
    QList<Provider> displayedProviders() const;
    int displayedCount() const;
    int hiddenCount() const;
    EmptyKind emptyKind() const;
    QString noEntriesText() const;
    QString hiddenTitle() const;

    bool isImportingQR() const { return m_importing; }
    bool canImport() const;
    bool canShowHere() const;
    bool isPresentingSignIn() const { return m_presentingSignIn; }
    void setPresentingSignIn(bool presenting);
    // Only while the vault can be changed, and only the signed-in account's drafts.
    bool hasUnsavedDraft() const;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    // The screen has appeared: a message that only says the user cancelled goes.
    Q_INVOKABLE void appeared();
    // "Sign In Again": the error goes and the sign-in sheet comes up.
    Q_INVOKABLE void signInAgain();
    Q_INVOKABLE QString deletePromptFor(const QString &entryId) const;
    Q_INVOKABLE QString deleteMessage() const;
    Q_INVOKABLE QString showHereAccessibleName(const QString &label) const;

    // Fills an editor for a new entry (link entry allowed) or for the entry
    // `entryId` (manual entry only).
    Q_INVOKABLE void prepareEditor(ProviderEditorModel *editor, const QString &entryId) const;
    // Fills an editor with the oldest draft that did not reach the server, and
    // the reason; returns the id of the entry it edits, empty for a new entry.
    // Call it only while `hasUnsavedDraft`.
    Q_INVOKABLE QString reopenUnsavedDraft(ProviderEditorModel *editor);
    // Hands the editor's valid draft to the state: a new entry without an id,
    // else the entry rewritten. Returns false (and saves nothing) without one.
    // A draft the server does not take is kept for `reopenUnsavedDraft`.
    Q_INVOKABLE bool save(ProviderEditorModel *editor, const QString &entryId);
    Q_INVOKABLE void togglePinned(const QString &entryId);
    Q_INVOKABLE void showHere(const QString &entryId);
    Q_INVOKABLE void deleteEntry(const QString &entryId);
    // One import at a time: scans the selected area and imports its setup codes.
    Q_INVOKABLE void importFromScreen();

signals:
    void changed();
    void windowChanged();

private slots:
    void refresh();

private:
    std::optional<Provider> entry(const QString &id) const;
    void setImporting(bool importing);

    QPointer<AppState> m_state;
    std::shared_ptr<QRImportService> m_importService;
    QPointer<QWindow> m_window;
    std::shared_ptr<CaptureWindow> m_captureWindow;
    bool m_importing = false;
    bool m_presentingSignIn = false;
    bool m_sessionExpired = false;
};
