/*
 * Offers QML two writable texts and a set of read-only values computed from them and the
 * application's state. The texts have their own signals; the computed values share one, so a
 * single edit or phase change refreshes them together. submit() is the one action.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;
// A declaration is enough for typed() to return it by value here; code that calls typed() needs
// the full type.
class NewPassphrase;

// The recovery passphrase screen's decisions, for both of its modes: setting
// the passphrase up (typed twice, checked against the passphrase rule) and
// unlocking with it. The passphrase goes out exactly as typed.
class RecoveryPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY passphraseChanged)
    Q_PROPERTY(QString confirmPassphrase READ confirmPassphrase WRITE setConfirmPassphrase NOTIFY
            confirmPassphraseChanged)
    Q_PROPERTY(bool isSetupMode READ isSetupMode NOTIFY changed)
    Q_PROPERTY(bool passphrasesMatch READ passphrasesMatch NOTIFY changed)
    Q_PROPERTY(QString passphraseHint READ passphraseHint NOTIFY changed)
    Q_PROPERTY(bool hintIsWarning READ hintIsWarning NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)

public:
    // The number the hint shows to the user.
    static constexpr int minimumPassphraseLength = 12;

    explicit RecoveryPresenter(QObject *parent = nullptr);
    explicit RecoveryPresenter(AppState *state, QObject *parent = nullptr);

    QString passphrase() const { return m_passphrase; }
    void setPassphrase(const QString &passphrase);
    QString confirmPassphrase() const { return m_confirmPassphrase; }
    void setConfirmPassphrase(const QString &confirmPassphrase);

    bool isSetupMode() const;
    bool passphrasesMatch() const;
    QString passphraseHint() const;
    bool hintIsWarning() const;
    bool canSubmit() const;
    bool isBusy() const;
    QString badgeSymbol() const;
    QString title() const;
    QString subtitle() const;
    QString primaryLabel() const;

    // Does nothing without a state or while canSubmit is false.
    Q_INVOKABLE void submit();

signals:
    void passphraseChanged();
    void confirmPassphraseChanged();
    // Sent for an edit of either text and for a change of phase or busy flag, the inputs of the
    // computed properties.
    void changed();

private:
    // Built afresh from both fields at each call, so it cannot lag behind them.
    NewPassphrase typed() const;

    // Not owned. It turns null when the state is destroyed, and the getters then answer as in
    // unlock mode and not busy.
    QPointer<AppState> m_state;
    QString m_passphrase;
    QString m_confirmPassphrase;
};
