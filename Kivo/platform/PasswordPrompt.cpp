/*
 * Carries one password from the thread that answers to the thread that waits. Every way of ending
 * a question goes through settle(), where the first outcome wins and wakes waitForAnswer().
 * PasswordPrompt's optional notifications do nothing by default.
 */
#include "Kivo/platform/PasswordPrompt.h"

#include "Kivo/platform/SecretMemory.h"

PasswordQuestion::PasswordQuestion(
    QString reason, QString promptText, bool echoesInput, PasswordCheckPtr check, bool followsFailedTry)
    : m_reason(std::move(reason))
    , m_promptText(std::move(promptText))
    , m_echoesInput(echoesInput)
    , m_check(check ? std::move(check) : std::make_shared<PasswordCheck>())
    , m_followsFailedTry(followsFailedTry)
{ }

PasswordQuestion::~PasswordQuestion()
{
    SecretMemory::overwrite(m_password);
}

void PasswordQuestion::answer(const QString &password)
{
    settle(Outcome::answered, password.toUtf8());
}

void PasswordQuestion::answerUtf8(QByteArray password)
{
    settle(Outcome::answered, std::move(password));
}

void PasswordQuestion::cancel()
{
    settle(Outcome::cancelled, {});
}

void PasswordQuestion::withdraw()
{
    settle(Outcome::withdrawn, {});
}

PasswordQuestion::Outcome PasswordQuestion::outcome() const
{
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

void PasswordQuestion::settle(Outcome outcome, QByteArray password)
{
    {
        // If cancel() comes before answer(), the outcome stays cancelled and the password is never
        // stored. A stored password leaves the parameter empty, so the overwrite below wipes only
        // a rejected one.
        std::lock_guard lock(m_mutex);
        if (m_outcome == Outcome::pending) {
            m_outcome = outcome;
            m_password = std::move(password);
            password = QByteArray();
        }
    }
    SecretMemory::overwrite(password); // a late second answer
    m_settled.notify_all();
}

std::optional<QByteArray> PasswordQuestion::waitForAnswer()
{
    std::unique_lock lock(m_mutex);
    // Testing the outcome also covers a question settled before the wait began.
    m_settled.wait(lock, [this] { return m_outcome != Outcome::pending; });
    if (m_outcome != Outcome::answered)
        return std::nullopt;
    // Moves the password out, so the question keeps no copy and a second call would return empty
    // bytes.
    return std::exchange(m_password, QByteArray());
}

PasswordPrompt::~PasswordPrompt() = default;

void PasswordPrompt::withdraw(const PasswordQuestionPtr &) { }

void PasswordPrompt::showMessage(const QString &, MessageKind) { }

void PasswordPrompt::finish(const PasswordCheckPtr &) { }
