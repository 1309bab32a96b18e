#pragma once

#include <QString>

// Every user sentence whose wording depends on the desktop platform, in one
// place: this computer rather than a Mac, the user's password in place of Touch
// ID, Face ID or a passcode, and no iCloud Keychain (the passphrase backup lives
// in the keyring of this computer).
namespace PlatformWording {

// "this computer"
QString thisDevice();

QString accountGone(const QString &supportEmail);

// The password that confirms the owner: "the password you use to log in to this computer".
QString ownerPassword();
// The password window's line under its title.
QString passwordPromptDetail();

QString localAuthenticationUnavailable();
QString localAuthenticationFailed();
QString localAuthenticationInterrupted();
QString localAuthenticationCancelled();

QString localLockTurnedOn();
QString localLockTurnedOff();
QString localLockSwitchedOffWithoutPassword();

QString recoveryBackupMissing();
QString recoveryBackupSaved();
QString recoveryBackupRestored();
QString recoveryBackupRestoreReason();

QString vaultReady();
// Receiving the vault key from another device has finished.
QString pairingReceived();
// The log-out confirmation, with or without entries loaded on this computer.
QString signOutWarning(bool hasEntries);
QString accountRemovedExplanation(const QString &supportEmail);
// Signed out, but a locked keyring kept the sign-in and the keys.
QString signOutLeftItemsInKeyring();

} // namespace PlatformWording

// The QR import from the screen.
namespace PlatformWording {

QString screenCapturePermissionDenied();
// With `toolsCouldHelp` (an X11 desktop), the sentence names the tools to install.
QString screenCaptureUnavailable(bool toolsCouldHelp);

} // namespace PlatformWording

// The settings window.
namespace PlatformWording {

// The Security tab's lock switch and the footer under it.
QString localLockSwitchTitle();
QString localLockSwitchFooter();
// The General tab's caption under the appearance choice.
QString appearanceCaption();

} // namespace PlatformWording

// The pairing sheet and the tray panel.
namespace PlatformWording {

// The name a pairing shows for this computer when the system gives none.
QString unnamedComputer();
QString pairingKeepOpen();
// `name` is ready on the phone's side of a giving pairing.
QString pairingReadyToApprove(const QString &name);
QString pairingUnnamedReadyToApprove();
QString panelOffline();
QString panelAllEntriesHidden();
QString panelUnlockButton();

} // namespace PlatformWording

// The vault screen and the entry editor.
namespace PlatformWording {

QString vaultSessionExpired();
// "1 synced entry couldn't be decrypted on this computer and is hidden." and its plural.
QString undecryptableEntries(int count);
QString allEntriesHidden();
// The heading of the section of entries hidden here.
QString hiddenHereTitle();
// How the button that shows an entry here again reads aloud.
QString showHereAccessibleName(const QString &label);
// The editor's switch for this kind of device.
QString showOnThisKindOfDevice();

} // namespace PlatformWording

// The account, recovery, lock and export screens.
namespace PlatformWording {

QString reauthenticationSubtitle();
QString recoveryUnlockSubtitle();
QString localLockSubtitle();
QString localUnlockButton();
// The export of setup keys where nobody can be asked to confirm.
QString exportWithoutLockWarning();

} // namespace PlatformWording
