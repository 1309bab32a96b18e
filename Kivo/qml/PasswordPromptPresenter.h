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
// the window opens over the Kivo window that has the focus, else centred.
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

    bool isAsking() const { return m_current != nullptr; }
    // "Kivo is trying to unlock your vault."
    QString title() const;
    QString detail() const;
    // What the system asks for, as it words it, without a trailing colon.
    QString fieldLabel() const;
    bool echoesInput() const { return m_current && m_current->echoesInput(); }
    QStringList messages() const { return m_messages; }
    QWindow *parentWindow() const { return m_parentWindow; }

    // The window's own, excluded when choosing whom to open over.
    Q_INVOKABLE void setPromptWindow(QWindow *window) { m_promptWindow = window; }
    Q_INVOKABLE void submit(const QString &answer);
    Q_INVOKABLE void cancel();

signals:
    void questionChanged();
    void messagesChanged();
    void parentWindowChanged();

private:
    QWindow *windowToOpenOver() const;
    void finishCurrent();
    void showNext();

    std::deque<PasswordQuestionPtr> m_waiting;
    PasswordQuestionPtr m_current;
    QStringList m_messages;
    QPointer<QWindow> m_parentWindow;
    QPointer<QWindow> m_promptWindow;
};
