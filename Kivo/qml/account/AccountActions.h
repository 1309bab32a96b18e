#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
class QJSEngine;
class QQmlEngine;

// The account screens' verbs that need no form of their own: each starts the
// state's operation as a task nobody waits for, and the outcome shows through
// the state. Also the texts those screens take from the state.
class AccountActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasStartupError READ hasStartupError NOTIFY startupErrorChanged)
    Q_PROPERTY(bool hasRemovedAccountEmail READ hasRemovedAccountEmail NOTIFY removedAccountEmailChanged)
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY entriesChanged)
    Q_PROPERTY(QString signOutWarning READ signOutWarning NOTIFY entriesChanged)
    Q_PROPERTY(QString accountRemovedExplanation READ accountRemovedExplanation CONSTANT)
    Q_PROPERTY(QString termsURL READ termsURL CONSTANT)
    Q_PROPERTY(QString privacyURL READ privacyURL CONSTANT)
    Q_PROPERTY(QString localLockSubtitle READ localLockSubtitle CONSTANT)
    Q_PROPERTY(QString localUnlockButton READ localUnlockButton CONSTANT)

public:
    explicit AccountActions(AppState *state, QObject *parent = nullptr);

    bool hasStartupError() const;
    // Set and not empty: the removed-account screen shows the address.
    bool hasRemovedAccountEmail() const;
    bool hasEntries() const;
    QString signOutWarning() const;
    static QString accountRemovedExplanation();
    // The configured address when it reads as a web address, else empty (the
    // link is left out).
    static QString termsURL();
    static QString privacyURL();
    static QString linkIfValid(const QString &text);
    static QString localLockSubtitle();
    static QString localUnlockButton();

    // "Try Again" on the start-up card: the spinner shows at once, then the
    // account is checked again.
    Q_INVOKABLE void retryStartup();
    // Signs out without a message ("Log Out", "Remove").
    Q_INVOKABLE void signOut();
    // Asks the device owner to unlock the locked vault.
    Q_INVOKABLE void unlockVault();

    static AccountActions *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

signals:
    void entriesChanged();
    void startupErrorChanged();
    void removedAccountEmailChanged();

private:
    QPointer<AppState> m_state;
};
