#pragma once

#include "Kivo/state/AppState.h"
#include "tests/Kivo/support/TestDesktop.h"
#include "tests/Kivo/support/TestEnvironment.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QQuickWindow;

// What the settings window's Qt Quick tests stand on: a real state on a test
// device (scripted owner checks, no network), the desktop services with a
// recording clipboard, and verbs that put the state into a test's situation.
// QML reaches it as `fixture`.
class SettingsFixture : public QObject
{
    Q_OBJECT

public:
    SettingsFixture();
    ~SettingsFixture() override;

    // The phase by its QML key ("VaultReady"); a session and an account with it
    // when `signedIn`.
    Q_INVOKABLE void arrange(const QString &phase, bool signedIn, bool hasEntries, bool unlockPending);
    Q_INVOKABLE void setCanAuthenticate(bool available);
    Q_INVOKABLE void setLockEnabled(bool enabled);
    Q_INVOKABLE void setErrorMessage(const QString &text);
    Q_INVOKABLE void setInfoMessage(const QString &text);
    Q_INVOKABLE bool isLockEnabled() const { return m_state->isLocalVaultProtectionEnabled(); }
    Q_INVOKABLE QString errorMessage() const { return m_state->errorMessage().value_or(QString()); }
    // Owner checks asked so far, by reason.
    Q_INVOKABLE QStringList reasons() const { return m_device.platform->reasons; }
    // The next owner check fails (wrong password).
    Q_INVOKABLE void failNextCheck();
    // A giving pairing session as the state publishes one, and whether there is one.
    Q_INVOKABLE void showPairing(const QString &sessionId);
    Q_INVOKABLE bool hasPairing() const;

    Q_INVOKABLE void setPreference(const QString &text);
    Q_INVOKABLE QString storedPreference() const;
    Q_INVOKABLE bool isDark() const;

    // Writes the window's picture to build/screenshots/<name>.png.
    Q_INVOKABLE bool screenshot(QQuickWindow *window, const QString &name) const;

private:
    TestDevice m_device;
    TestDesktop m_desktop { m_device.sleeper };
    std::unique_ptr<AppState> m_state;
};
