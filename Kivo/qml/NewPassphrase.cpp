/*
 * Judges a typed passphrase and its repetition afresh on each call from two stored strings,
 * keeping no verdict between calls.
 */
#include "Kivo/qml/NewPassphrase.h"

#include "core/PasswordCrypto.h"

NewPassphrase::NewPassphrase(QString passphrase, QString confirmation)
    : m_passphrase(std::move(passphrase))
    , m_confirmation(std::move(confirmation))
{ }

std::optional<QString> NewPassphrase::issue() const
{
    if (m_passphrase.isEmpty())
        return std::nullopt;
    return PasswordCrypto::passphraseIssue(m_passphrase);
}

bool NewPassphrase::matches() const
{
    return m_confirmation.isEmpty() || m_confirmation == m_passphrase;
}

std::optional<QString> NewPassphrase::warning() const
{
    if (auto found = issue())
        return found;
    if (!matches())
        return QStringLiteral("The passphrases don't match.");
    return std::nullopt;
}

bool NewPassphrase::isAcceptable() const
{
    // Stricter than an empty warning(): with "abc" typed and no repetition yet, matches() is true
    // but this is false.
    return m_passphrase == m_confirmation && !PasswordCrypto::passphraseIssue(m_passphrase);
}
