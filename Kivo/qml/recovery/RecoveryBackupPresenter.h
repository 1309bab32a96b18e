#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
class ConcealedCopier;

// The passphrase backup sheet's actions: the concealed copy for a manual
// backup, and putting the offer away. While the vault waits to be unlocked the
// passphrase is withheld and not copied; it comes back with the unlock.
class RecoveryBackupPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString passphrase READ passphrase NOTIFY passphraseChanged)
    Q_PROPERTY(bool copied READ isCopied NOTIFY copiedChanged)

public:
    explicit RecoveryBackupPresenter(QObject *parent = nullptr);
    RecoveryBackupPresenter(AppState *state, ConcealedCopier *copier, QObject *parent = nullptr);

    // The offer's passphrase, kept while the sheet lives; empty while locked.
    QString passphrase() const;
    bool isCopied() const { return m_copied; }

    // "Copy for Manual Backup": concealed, cleared after 120 s if unchanged;
    // nothing while locked.
    Q_INVOKABLE void copy();
    // "Not Now": the offer goes and does not come back for this passphrase.
    Q_INVOKABLE void dismiss();

signals:
    void passphraseChanged();
    void copiedChanged();

private:
    bool isLocked() const;

    QPointer<AppState> m_state;
    ConcealedCopier *m_copier = nullptr;
    QString m_passphrase;
    bool m_copied = false;
};
