#pragma once

#include <QString>

// The settings that identify a deployment. Each value is compiled in from the
// build's KIVO_* settings and can be replaced at run time by the environment
// variable of the same name (KIVO_API_KEY, KIVO_IDENTITY_URL, ...). Values are
// read once and stay fixed for the life of the process.
namespace KivoConfiguration {

QString appName();
QString bundleIdentifier();
// The keychain service of the application's own items: the bundle identifier.
QString keychainService();
QString recoveryBackupKeychainService();
// Linux has no keychain access groups; kept for the passphrase backup store's
// shape and always derived from the bundle identifier.
QString sharedKeychainAccessGroup();

QString backendProjectID();
QString backendAPIKey();
QString identityBaseURL();
QString secureTokenBaseURL();
QString firestoreBaseURL();
QString functionsBaseURL();

QString websiteURL();
QString termsURL();
QString privacyURL();
QString supportEmail();

} // namespace KivoConfiguration
