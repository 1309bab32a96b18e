#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppState;

// The sign-in and account-creation form's decisions: its texts, what is
// enabled, which edit clears which message, and when an operation starts. The
// e-mail and password go out exactly as typed; the state trims and checks.
class AuthPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool isReauthentication READ isReauthentication WRITE setReauthentication NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY textsChanged)
    Q_PROPERTY(QString footnote READ footnote NOTIFY textsChanged)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder NOTIFY textsChanged)
    Q_PROPERTY(QString passwordCaption READ passwordCaption CONSTANT)
    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder CONSTANT)
    Q_PROPERTY(QString emailCaption READ emailCaption NOTIFY emailChanged)
    Q_PROPERTY(bool isPasswordTooShort READ isPasswordTooShort NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordWarning READ passwordWarning NOTIFY textsChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY textsChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY textsChanged)

public:
    enum Mode
    {
        SignIn,
        Register
    };
    Q_ENUM(Mode)

    explicit AuthPresenter(QObject *parent = nullptr);
    explicit AuthPresenter(AppState *state, QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    bool isReauthentication() const { return m_isReauthentication; }
    void setReauthentication(bool reauthentication);

    QString title() const;
    // Empty when the head shows the title alone.
    QString subtitle() const;
    QString primaryLabel() const;
    QString footnote() const;
    QString passwordPlaceholder() const;
    QString passwordCaption() const;
    QString emailPlaceholder() const;
    QString emailCaption() const;
    bool isPasswordTooShort() const;
    bool passwordWarning() const;
    bool canSubmit() const;
    bool isBusy() const;

    // The label of a mode's picker segment.
    Q_INVOKABLE static QString modeLabel(Mode mode);

    // The e-mail the form starts with; not an edit, so no message is cleared.
    Q_INVOKABLE void prefill(const QString &email);
    Q_INVOKABLE void submit();
    Q_INVOKABLE void requestPasswordReset();

signals:
    void emailChanged();
    void passwordChanged();
    void modeChanged();
    void textsChanged();

private:
    QPointer<AppState> m_state;
    QString m_email;
    QString m_password;
    Mode m_mode = SignIn;
    bool m_isReauthentication = false;
};
