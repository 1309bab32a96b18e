/*
 * Builds the sentences about a removed account, the local lock and the recovery backup. The
 * functions keep no state, and four of them splice in thisDevice(), so a change to that phrase
 * reaches all four.
 */
#include "PlatformWording.h"

namespace PlatformWording {

QString thisDevice()
{
    // Lower case and without a full stop because callers set it mid-sentence, after "from",
    // "because" or "on".
    return QStringLiteral("this computer");
}

QString accountGone(const QString &supportEmail)
{
    // The address goes in verbatim and gets a full stop right after it, so it must come without
    // closing punctuation of its own.
    return QStringLiteral("This Kivo account no longer exists or has been disabled, so Kivo removed it from ")
        + thisDevice() + QStringLiteral(". If you think that's a mistake, write to ") + supportEmail
        + QStringLiteral(".");
}

QString localAuthenticationUnavailable()
{
    return QStringLiteral(
        "This device has no password set up, so Kivo can't use the lock. Set one up in Settings first.");
}

QString localAuthenticationFailed()
{
    return QStringLiteral("Kivo couldn't confirm it's you. Try again.");
}

QString localAuthenticationInterrupted()
{
    return QStringLiteral("Kivo couldn't ask for your password just now. Try again.");
}

QString localAuthenticationCancelled()
{
    return QStringLiteral("Unlocking was cancelled.");
}

QString localLockTurnedOn()
{
    return QStringLiteral("Kivo now asks for your password when it opens.");
}

QString localLockTurnedOff()
{
    return QStringLiteral("Kivo no longer asks for your password when it opens.");
}

QString localLockSwitchedOffWithoutPassword()
{
    return QStringLiteral("Kivo turned its lock off because ") + thisDevice()
        + QStringLiteral(" no longer has a password.");
}

QString recoveryBackupMissing()
{
    return QStringLiteral("No recovery backup was found for this Kivo account on ") + thisDevice()
        + QStringLiteral(".");
}

QString recoveryBackupSaved()
{
    return QStringLiteral("Your recovery passphrase was saved to the keyring on ") + thisDevice()
        + QStringLiteral(".");
}

QString recoveryBackupRestored()
{
    return QStringLiteral("Recovery passphrase restored from the keyring.");
}

QString recoveryBackupRestoreReason()
{
    // A lower-case fragment with no full stop, unlike the complete sentences around it, so it
    // needs surrounding text to read as a sentence.
    return QStringLiteral("restore your recovery passphrase from the keyring");
}

} // namespace PlatformWording
