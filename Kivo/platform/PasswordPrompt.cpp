#include "Kivo/platform/PasswordPrompt.h"

#include <openssl/crypto.h>

namespace {

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

PasswordQuestion::PasswordQuestion(QString reason, QString promptText, bool echoesInput)
    : m_reason(std::move(reason))
    , m_promptText(std::move(promptText))
    , m_echoesInput(echoesInput)
{ }

PasswordQuestion::~PasswordQuestion()
{
    wipe(m_password);
}

void PasswordQuestion::answer(const QString &password)
{
    settle(Outcome::answered, password.toUtf8());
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
        std::lock_guard lock(m_mutex);
        if (m_outcome == Outcome::pending) {
            m_outcome = outcome;
            m_password = std::move(password);
            password = QByteArray();
        }
    }
    wipe(password); // a late second answer
    m_settled.notify_all();
}

std::optional<QByteArray> PasswordQuestion::waitForAnswer()
{
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return m_outcome != Outcome::pending; });
    if (m_outcome != Outcome::answered)
        return std::nullopt;
    return std::exchange(m_password, QByteArray());
}

PasswordPrompt::~PasswordPrompt() = default;

void PasswordPrompt::withdraw(const PasswordQuestionPtr &) { }

void PasswordPrompt::showMessage(const QString &, MessageKind) { }
