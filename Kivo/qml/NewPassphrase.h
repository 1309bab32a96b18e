#pragma once

#include <QString>

#include <optional>

// A new recovery passphrase typed twice, judged the way the forms that set one
// show it while the user types.
class NewPassphrase
{
public:
    NewPassphrase(QString passphrase, QString confirmation);

    // Why the passphrase cannot be used; none while nothing is typed.
    std::optional<QString> issue() const;
    // An empty repetition counts as matching, so the mismatch warning waits
    // until the user starts it.
    bool matches() const;
    // What the hint shows in place of its advice: the issue, else the mismatch.
    std::optional<QString> warning() const;
    // Usable, and typed the same both times.
    bool isAcceptable() const;

private:
    QString m_passphrase;
    QString m_confirmation;
};
