#pragma once

#include "Kivo/state/RecoveryPhraseBackupPrompt.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppState;
class NewPassphrase;

// The change-passphrase sheet's logic: the live hint and warning borders while
// typing, when the change may be submitted, and the result face that shows the
// new passphrase so the user can keep it.
//
// The new passphrase leaves the screen while the vault waits for its local
// unlock (the box asks to unlock instead, and it cannot be copied) and comes
// back once unlocked: by then the old passphrase no longer works, and this face
// is the only place the new one is shown.
class ChangePassphrasePresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString passphrase READ passphrase WRITE setPassphrase NOTIFY changed)
    Q_PROPERTY(QString confirmPassphrase READ confirmPassphrase WRITE setConfirmPassphrase NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool hintWarns READ hintWarns NOTIFY changed)
    Q_PROPERTY(bool passphraseFieldWarns READ passphraseFieldWarns NOTIFY changed)
    Q_PROPERTY(bool confirmFieldWarns READ confirmFieldWarns NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY changed)
    Q_PROPERTY(QString formMessage READ formMessage NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(bool isResultHidden READ isResultHidden NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY changed)
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY changed)

public:
    explicit ChangePassphrasePresenter(QObject *parent = nullptr);
    explicit ChangePassphrasePresenter(AppState *state, QObject *parent = nullptr);

    static QString hiddenResultText();
    static QString refusalMessage();

    QString passphrase() const { return m_passphrase; }
    void setPassphrase(const QString &text);
    QString confirmPassphrase() const { return m_confirmPassphrase; }
    void setConfirmPassphrase(const QString &text);

    // An empty repetition counts as matching; submitting still needs both equal.
    bool passphrasesMatch() const;
    QString hint() const;
    bool hintWarns() const;
    bool passphraseFieldWarns() const;
    bool confirmFieldWarns() const;
    bool canSubmit() const;
    bool isBusy() const;
    QString submitTitle() const;
    // The form's callout: the state's error, else why a change was refused.
    QString formMessage() const;

    bool hasResult() const { return m_result.has_value(); }
    bool isResultHidden() const;
    // The new passphrase exactly as typed, or the request to unlock while hidden.
    QString resultText() const;
    QString resultMessage() const;
    bool isCopied() const { return m_copied; }

    // The form appeared: a failure left by another screen is not this sheet's.
    Q_INVOKABLE void formAppeared();
    // Starts the change and returns at once; a result switches to the result face.
    Q_INVOKABLE void submit();
    // The concealed copy of the new passphrase; nothing while it is hidden.
    Q_INVOKABLE void copyPassphrase();

signals:
    void changed();

private:
    NewPassphrase typed() const;

    QPointer<AppState> m_state;
    QString m_passphrase;
    QString m_confirmPassphrase;
    std::optional<RecoveryPhraseBackupPrompt> m_result;
    bool m_refused = false;
    bool m_copied = false;
};
