#pragma once

#include "Kivo/state/AppState.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The main window's content: which one screen it shows, decided from the state
// alone, and what the window tells the state (seen or not, became active, the
// backup offer closed by the window's own means).
class RootRoute : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The QML file of that screen.
    Q_PROPERTY(QUrl screenSource READ screenSource NOTIFY screenChanged)
    Q_PROPERTY(bool hasBackupPrompt READ hasBackupPrompt NOTIFY backupPromptChanged)
    // The offer's identity: a new offer builds the sheet's content afresh.
    Q_PROPERTY(QString backupPromptUserID READ backupPromptUserID NOTIFY backupPromptChanged)
    // The offer's sheet shows; it hides while the vault waits to be unlocked.
    Q_PROPERTY(bool showsBackupSheet READ showsBackupSheet NOTIFY showsBackupSheetChanged)

public:
    enum Screen
    {
        AccountRemoved,
        Auth,
        StartupStatus,
        Recovery,
        LocalLock,
        Vault
    };
    Q_ENUM(Screen)

    // The removed account wins over every phase; both recovery phases share one
    // screen, so moving between them keeps what was typed.
    static Screen route(bool hasRemovedAccount, AppState::Phase phase, bool isLocalVaultUnlockRequired);
    static QUrl screenSource(Screen screen);
    // The screen a launch most likely ends on, before the launch has read who
    // is signed in: a cached vault opens (behind the lock when it is on),
    // else the user signs in.
    static Screen likelyLaunchScreen(bool hasCachedVault, bool isLocalVaultProtectionEnabled);
    static Screen likelyLaunchScreen(const AppState &state);

    // The application's state by default.
    explicit RootRoute(QObject *parent = nullptr);
    RootRoute(AppState *state, QObject *parent);

    Screen screen() const { return m_screen; }
    QUrl screenSource() const { return screenSource(m_screen); }
    bool hasBackupPrompt() const;
    QString backupPromptUserID() const;
    bool showsBackupSheet() const;

    // The window reports of the main window, as the surface "main".
    Q_INVOKABLE void reportVisibility(bool visible);
    Q_INVOKABLE void reportBecameKey();
    // The backup sheet was closed some other way than its buttons.
    Q_INVOKABLE void dismissBackupPrompt();

signals:
    void screenChanged();
    void backupPromptChanged();
    void showsBackupSheetChanged();

private:
    void update();

    QPointer<AppState> m_state;
    Screen m_screen = StartupStatus;
};
