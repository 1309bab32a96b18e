#pragma once

#include <QString>

// The offer to keep a copy of a newly set or changed recovery passphrase.
struct RecoveryPhraseBackupPrompt
{
    QString userID;
    QString email;
    QString passphrase;

    QString id() const { return userID; }
    bool operator==(const RecoveryPhraseBackupPrompt &) const = default;
};
