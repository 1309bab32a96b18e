#pragma once

#include "Kivo/platform/PasswordPrompt.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <deque>

class QJSEngine;
class QQmlEngine;

// The one window that asks for the user's password whenever Kivo checks that
// the owner is at the computer. Questions wait in line and show one at a time;
// the window opens over the Kivo window that has the focus, else centred. It
// stays with a check until the check ends: while an answer is being checked it
// says so, and a refused one is asked for again with the reason in its messages.
// The answer goes from the field to the check in C++, and what the field held
// is overwritten: no copy of the password stays behind.
// The application builds one and hands it over before it loads any QML.
class PasswordPromptPresenter : public QObject, public PasswordPrompt
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title NOTIFY questionChanged)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY questionChanged)
    Q_PROPERTY(bool echoesInput READ echoesInput NOTIFY questionChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY questionChanged)
    Q_PROPERTY(QStringList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QWindow *parentWindow READ parentWindow NOTIFY parentWindowChanged)

public:
    // QML gets the one the application made (create()), never a new one.
    explicit PasswordPromptPresenter(QObject *parent);
    ~PasswordPromptPresenter() override;

    static void setInstance(PasswordPromptPresenter *presenter);
    static PasswordPromptPresenter *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // PasswordPrompt
    void ask(PasswordQuestionPtr question) override;
    void withdraw(const PasswordQuestionPtr &question) override;
    void showMessage(const QString &text, MessageKind kind) override;
    void finish(const PasswordCheckPtr &check) override;

    bool isAsking() const { return m_current != nullptr; }
    // "Kivo is trying to unlock your vault."
    QString title() const;
    QString detail() const;
    // What the system asks for, as it words it, without a trailing colon.
    QString fieldLabel() const;
    bool echoesInput() const { return m_current && m_current->echoesInput(); }
    // The answer was given and the check has not said what comes next.
    bool isChecking() const { return m_isChecking; }
    // Why the last answer was refused, then the system's notices.
    QStringList messages() const;
    QWindow *parentWindow() const { return m_parentWindow; }

    // The window's own, excluded when choosing whom to open over.
    Q_INVOKABLE void setPromptWindow(QWindow *window) { m_promptWindow = window; }
    // The text field the answer is typed into (an item with a `text`
    // property). The presenter empties it whenever a question ends.
    Q_INVOKABLE void setAnswerField(QObject *field) { m_answerField = field; }
    // Answers with what the field holds.
    Q_INVOKABLE void submit();
    // Gives up on the check, also while an answer is being checked.
    Q_INVOKABLE void cancel();

signals:
    void questionChanged();
    void messagesChanged();
    void parentWindowChanged();

private:
    QWindow *windowToOpenOver() const;
    void finishCurrent();
    void showNext();
    void clearSystemMessages();
    void forgetTypedText();

    std::deque<PasswordQuestionPtr> m_waiting;
    PasswordQuestionPtr m_current;
    bool m_isChecking = false;
    QStringList m_systemMessages;
    QPointer<QWindow> m_parentWindow;
    QPointer<QWindow> m_promptWindow;
    QPointer<QObject> m_answerField;
};
