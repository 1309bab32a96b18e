/*
 * Builds user-facing sentences as plain QString values that depend only on the arguments and on
 * one another. Many splice in thisDevice(), so a change there reaches them together; others, such
 * as pairingReceived and localAuthenticationUnavailable, spell out the device themselves and need
 * their own edit. Callers pick the sentence for the situation, and the few branches here only
 * adjust its wording.
 */
#include "Kivo/state/PlatformWording.h"

namespace PlatformWording {

// Lower case and without a full stop, because it is placed inside longer sentences that add their
// own punctuation.
QString thisDevice()
{
    return QStringLiteral("this computer");
}

// Says the account has already been removed from here, whereas accountRemovedExplanation says the
// codes remain, so the two are not interchangeable.
QString accountGone(const QString &supportEmail)
{
    return QStringLiteral("This Kivo account no longer exists or has been disabled, so Kivo removed it from ")
        + thisDevice() + QStringLiteral(". If you think that's a mistake, write to ") + supportEmail
        + QStringLiteral(".");
}

// A noun phrase, not a sentence: passwordPromptDetail wraps it as "Enter the password you use to
// log in to this computer to allow this."
QString ownerPassword()
{
    return QStringLiteral("the password you use to log in to ") + thisDevice();
}

QString passwordPromptDetail()
{
    return QStringLiteral("Enter ") + ownerPassword() + QStringLiteral(" to allow this.");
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

// A lower-case verb phrase with no full stop, the form PlatformAdapter::authenticate takes as its
// reason.
QString recoveryBackupRestoreReason()
{
    return QStringLiteral("restore your recovery passphrase from the keyring");
}

QString vaultReady()
{
    return QStringLiteral("Vault ready on ") + thisDevice() + QStringLiteral(".");
}

// With entries, the text warns that codes and keys go and suggests an export first; without them
// it only explains how to get back in.
QString signOutWarning(bool hasEntries)
{
    if (hasEntries)
        return QStringLiteral("This removes your codes and keys from ") + thisDevice()
            + QStringLiteral(
                ". To get back in, you need your recovery passphrase or another device that's signed "
                "in to Kivo. If you're not sure you have one, export your keys first.");
    return QStringLiteral("To use Kivo on ") + thisDevice()
        + QStringLiteral(
            " again, you'll sign in and unlock your vault with your recovery passphrase or another "
            "device that's signed in to Kivo.");
}

QString pairingReceived()
{
    return QStringLiteral("This computer was securely set up from your other Kivo device.");
}

// The promise not to use the leftover items matches the state PendingSignOutMarker records, so
// wording and marker behaviour must stay in step.
QString signOutLeftItemsInKeyring()
{
    return QStringLiteral("You're signed out, but the keyring is locked, so your sign-in and keys are still "
                          "stored on ")
        + thisDevice()
        + QStringLiteral(". Unlock the keyring, then quit and reopen Kivo to remove them. Until then, Kivo "
                         "won't use them.");
}

// Opens with "It", so the text shown before it has to name the account. Export is mentioned before
// removal because removing takes the codes off this computer.
QString accountRemovedExplanation(const QString &supportEmail)
{
    return QStringLiteral("It was deleted or disabled. Your codes are still on ") + thisDevice()
        + QStringLiteral(
            ". Export your keys to keep them, for example in another authenticator app, then remove "
            "them from ")
        + thisDevice() + QStringLiteral(". Questions? Write to ") + supportEmail + QStringLiteral(".");
}

} // namespace PlatformWording

namespace PlatformWording {

QString screenCapturePermissionDenied()
{
    return QStringLiteral("Kivo needs permission to capture the screen to scan a QR code from your screen.");
}

QString screenCaptureUnavailable(bool toolsCouldHelp)
{
    // The parentheses are needed because + binds tighter than the conditional operator. True gives
    // "Install maim or scrot, or add the provider with its setup key."; false starts that sentence
    // at "Add".
    return QStringLiteral("Kivo can't capture the screen on this desktop. ")
        + (toolsCouldHelp ? QStringLiteral("Install maim or scrot, or add") : QStringLiteral("Add"))
        + QStringLiteral(" the provider with its setup key.");
}

} // namespace PlatformWording

namespace PlatformWording {

QString localLockSwitchTitle()
{
    return QStringLiteral("Ask for your password when Kivo opens");
}

QString localLockSwitchFooter()
{
    return QStringLiteral("Kivo also locks when your computer sleeps or the screen locks.");
}

QString appearanceCaption()
{
    return QStringLiteral(
        "System follows your computer. Light and Dark keep Kivo in that look, the menu bar window included.");
}

QString vaultSessionExpired()
{
    return QStringLiteral("Sign in again to sync. Your codes keep working on ") + thisDevice()
        + QStringLiteral(" in the meantime.");
}

QString undecryptableEntries(int count)
{
    // The singular changes the verb as well as the noun, so it is a whole sentence of its own; 0
    // and 5 both take the plural below.
    if (count == 1)
        return QStringLiteral("1 synced entry couldn't be decrypted on ") + thisDevice()
            + QStringLiteral(" and is hidden.");
    return QString::number(count) + QStringLiteral(" synced entries couldn't be decrypted on ") + thisDevice()
        + QStringLiteral(" and are hidden.");
}

// Points below, so it suits a screen that lists the hidden entries underneath;
// panelAllEntriesHidden sends the reader to Kivo's window instead.
QString allEntriesHidden()
{
    return QStringLiteral("All your entries are hidden on ") + thisDevice()
        + QStringLiteral(". Find them below.");
}

QString hiddenHereTitle()
{
    return QStringLiteral("Hidden on ") + thisDevice();
}

// The label Mail gives "Show Mail on this computer", which tells apart buttons that would
// otherwise read aloud alike.
QString showHereAccessibleName(const QString &label)
{
    return QStringLiteral("Show ") + label + QStringLiteral(" on ") + thisDevice();
}

// Names a kind of device rather than this one, so it does not use thisDevice().
QString showOnThisKindOfDevice()
{
    return QStringLiteral("Show on Computer");
}

} // namespace PlatformWording

namespace PlatformWording {

// Capitalised because it stands alone as a name, unlike thisDevice().
QString unnamedComputer()
{
    return QStringLiteral("This computer");
}

QString pairingKeepOpen()
{
    return QStringLiteral("Keep ") + thisDevice()
        + QStringLiteral(" open until your iPhone or iPad approves the setup.");
}

// The name opens the sentence exactly as given, so an empty one would leave a leading space;
// pairingUnnamedReadyToApprove is the form for that case.
QString pairingReadyToApprove(const QString &name)
{
    return name + QStringLiteral(" is ready. Review the code and approve the transfer on ") + thisDevice()
        + QStringLiteral(".");
}

QString pairingUnnamedReadyToApprove()
{
    return QStringLiteral("Your iPhone or iPad is ready. Approve the transfer on ") + thisDevice()
        + QStringLiteral(".");
}

QString panelOffline()
{
    return QStringLiteral("Offline: showing the codes saved on ") + thisDevice();
}

QString panelAllEntriesHidden()
{
    return QStringLiteral("All your entries are hidden on ") + thisDevice()
        + QStringLiteral(". Open Kivo to show them here.");
}

QString panelUnlockButton()
{
    return QStringLiteral("Unlock with Your Password");
}

} // namespace PlatformWording

namespace PlatformWording {

QString reauthenticationSubtitle()
{
    return QStringLiteral("Your sign-in expired, for example after a password change. Your codes stay on ")
        + thisDevice() + QStringLiteral("; signing in syncs them again.");
}

QString recoveryUnlockSubtitle()
{
    return QStringLiteral("Enter the recovery passphrase you created on your first Kivo device to unlock ")
        + thisDevice() + QStringLiteral(".");
}

QString localLockSubtitle()
{
    return QStringLiteral("Require your password before Kivo reveals the vault on ") + thisDevice()
        + QStringLiteral(".");
}

// Reuses the panel's label so that both unlock buttons keep the same words.
QString localUnlockButton()
{
    return panelUnlockButton();
}

// Opens with the same words as localAuthenticationUnavailable, so an edit to one should be
// considered for the other.
QString exportWithoutLockWarning()
{
    return QStringLiteral("This device has no password set up, so Kivo can't check that it's you. Anyone who "
                          "sees your setup keys can create your codes.");
}

} // namespace PlatformWording
