#pragma once

#include "tests/Kivo/support/TestEnvironment.h"

#include <QObject>
#include <QPointer>

class AppState;
class QQmlEngine;
class QQuickItem;

// What the screens' Qt Quick tests drive: the state's phase and flags, the
// scripted owner prompt, the injected clock.
class ScreenTestHarness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int promptCount READ promptCount NOTIFY promptCountChanged)
    Q_PROPERTY(bool hasBackupPrompt READ hasBackupPrompt NOTIFY changed)
    Q_PROPERTY(bool unlockRequired READ unlockRequired NOTIFY changed)

public:
    ScreenTestHarness(TestDevice *device, AppState *state, QQmlEngine *engine, QObject *parent = nullptr);

    int promptCount() const;
    bool hasBackupPrompt() const;
    bool unlockRequired() const;

    // Signed in with the vault open, no messages, nothing pending.
    Q_INVOKABLE void reset();
    // The vault locked behind the local lock.
    Q_INVOKABLE void lockVault();
    // The next owner prompts answer cancelled ("cancel"), failed ("fail") or
    // confirmed (anything else).
    Q_INVOKABLE void scriptPrompt(const QString &outcome);
    Q_INVOKABLE void offerBackup(const QString &passphrase);
    Q_INVOKABLE void setEntries(int count);
    Q_INVOKABLE void advance(double seconds);
    // "signedOut", "checkingAccount", "recoverySetup", "recoveryUnlock", "vaultReady".
    Q_INVOKABLE void setPhase(const QString &phase);
    // Empty texts clear.
    Q_INVOKABLE void setMessages(const QString &error, const QString &info);
    Q_INVOKABLE void setStartupError(const QString &message);
    Q_INVOKABLE void setRemovedAccount(const QString &email);
    // The window showing `item`, light and dark, into build/screenshots for a
    // person to look at.
    Q_INVOKABLE void screenshot(QQuickItem *item, const QString &name);

signals:
    void promptCountChanged();
    void changed();

private:
    TestDevice *m_device;
    QPointer<AppState> m_state;
    QQmlEngine *m_engine;
};
