#pragma once

#include <QString>

#include <optional>

// A note in Kivo's data folder that a sign-out could not remove its keychain
// items (the keyring was locked). It holds no secret, only that the stored
// sign-in and vault key belong to a user who signed out: while it exists they
// must never sign anyone back in, and the next read of the stored session
// removes them first. No operation throws.
class PendingSignOutMarker
{
public:
    // `directory` none: there is no data folder, and nothing is ever pending.
    explicit PendingSignOutMarker(std::optional<QString> directory);

    std::optional<QString> filePath() const { return m_path; }
    bool isPending() const;
    // False when the note could not be written.
    bool set() const;
    void clear() const;

private:
    std::optional<QString> m_path;
};
