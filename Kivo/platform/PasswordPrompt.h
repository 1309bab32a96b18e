#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// One confirmation of the device owner, from its first question to its verdict.
// A wrong password is asked for again within the same check, so the window
// stays with the check until it ends. Safe from any thread.
class PasswordCheck
{
public:
    // The user gave up while an answer was being checked: the check ends as
    // cancelled, whatever the system says about that answer.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled = false;
};

using PasswordCheckPtr = std::shared_ptr<PasswordCheck>;

// One request for the user's password while the device owner is being
// confirmed. The check waits on its own thread until the question is answered
// (with a password or a cancellation) or withdrawn; answering is safe from any
// thread and only the first answer counts.
class PasswordQuestion
{
public:
    enum class Outcome
    {
        pending,
        answered,
        cancelled,
        withdrawn
    };

    // Without a check, the question is a check of its own. `followsFailedTry`:
    // the answer before this one was refused and the user may try again.
    PasswordQuestion(QString reason, QString promptText, bool echoesInput, PasswordCheckPtr check = {},
        bool followsFailedTry = false);
    ~PasswordQuestion();
    PasswordQuestion(const PasswordQuestion &) = delete;
    PasswordQuestion &operator=(const PasswordQuestion &) = delete;

    // Why Kivo asks: a lower-case verb phrase such as "unlock your vault".
    const QString &reason() const { return m_reason; }
    // What the system asks for, as it words it ("Password: ").
    const QString &promptText() const { return m_promptText; }
    // False for a password; true when the system asks for something that may be
    // shown while typed.
    bool echoesInput() const { return m_echoesInput; }
    // The check this question is part of; never null.
    const PasswordCheckPtr &check() const { return m_check; }
    bool followsFailedTry() const { return m_followsFailedTry; }

    // The user's answer. The caller still owns (and should clear) its own copy.
    void answer(const QString &password);
    // The user's answer as UTF-8, taken over: the question sees it wiped.
    void answerUtf8(QByteArray password);
    // The user dismissed the prompt.
    void cancel();
    // The check no longer needs an answer (it was abandoned, or nobody can ask).
    void withdraw();

    Outcome outcome() const;

    // Blocks the calling (non-main) thread until the question is settled. Returns
    // the password bytes (UTF-8) when answered; the caller wipes them after use.
    std::optional<QByteArray> waitForAnswer();

private:
    void settle(Outcome outcome, QByteArray password);

    const QString m_reason;
    const QString m_promptText;
    const bool m_echoesInput;
    const PasswordCheckPtr m_check;
    const bool m_followsFailedTry;
    mutable std::mutex m_mutex;
    std::condition_variable m_settled;
    Outcome m_outcome = Outcome::pending;
    QByteArray m_password;
};

using PasswordQuestionPtr = std::shared_ptr<PasswordQuestion>;

// Where the device-owner check asks the person at the computer for their
// password: the screens implement it. Every call arrives on the main thread.
class PasswordPrompt
{
public:
    enum class MessageKind
    {
        information,
        error
    };

    virtual ~PasswordPrompt();

    // Show the question and answer it later (answer() or cancel()), from the
    // event loop; the check waits meanwhile without blocking the main thread.
    // An answered question's check goes on until finish(), and may ask again.
    virtual void ask(PasswordQuestionPtr question) = 0;
    // The check no longer waits for this question: hide it.
    virtual void withdraw(const PasswordQuestionPtr &question);
    // A notice from the system during the check ("Password expired" and such).
    virtual void showMessage(const QString &text, MessageKind kind);
    // The check has ended (confirmed, refused for good, cancelled or abandoned):
    // nothing more is asked for it, and an answer being checked has its verdict.
    virtual void finish(const PasswordCheckPtr &check);
};
