#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppState;

// What the Account tab shows and what its buttons run: the signed-in address,
// the password-reset button, the footer's messages (error first, then the
// confirmation) and the account deletion.
//
// Deleting cannot be undone, and the tab stays reachable while the vault waits
// for its local unlock: then the deletion first confirms the owner, and
// deletes only when that succeeds.
class AccountSettingsPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(bool canSendPasswordReset READ canSendPasswordReset NOTIFY changed)
    Q_PROPERTY(bool offersExportFirst READ offersExportFirst NOTIFY changed)
    Q_PROPERTY(bool deletionAsksOwnerFirst READ deletionAsksOwnerFirst NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString infoMessage READ infoMessage NOTIFY changed)
    Q_PROPERTY(QString signedOutHint READ signedOutHint CONSTANT)

public:
    explicit AccountSettingsPresenter(QObject *parent = nullptr);
    explicit AccountSettingsPresenter(AppState *state, QObject *parent = nullptr);

    static inline const QString deletionReason = QStringLiteral("delete your Kivo account");

    bool isSignedIn() const;
    QString email() const;
    bool canSendPasswordReset() const;
    // The deletion alert offers "Export Keys First".
    bool offersExportFirst() const;
    bool deletionAsksOwnerFirst() const;
    // The footer's messages; empty when none, and both while signed out.
    QString errorMessage() const;
    QString infoMessage() const;
    static QString signedOutHint();

    // Each starts the state's operation and returns at once.
    Q_INVOKABLE void sendPasswordReset();
    Q_INVOKABLE void deleteAccount();

signals:
    void changed();

private:
    QPointer<AppState> m_state;
};
