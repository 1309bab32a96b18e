/*
 * Supplies the deployment's names, addresses and keys, with an environment variable taking
 * precedence over the compiled-in KIVO_DEFAULT_ value. Each overridable value is a function-local
 * static, filled on its first call through setting or addressSetting, so a variable changed after
 * that has no effect. The keychain names and the terms and privacy pages are derived from those
 * values and follow an override.
 */
#include "core/KivoConfiguration.h"

#include "core/KivoBuildSettings.h"

namespace {

QString setting(const char *name, const char *builtIn)
{
    // A variable that is set but empty counts as unset, so an override cannot blank a built-in
    // value.
    const QString fromEnvironment = qEnvironmentVariable(name);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtIn) : fromEnvironment;
}

// An address setting, without the trailing slashes: callers append paths
// that start with one.
QString addressSetting(const char *name, const char *builtIn)
{
    QString url = setting(name, builtIn);
    // Repeated slashes go too: "host//" becomes "host".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace

namespace KivoConfiguration {

QString appName()
{
    return QStringLiteral("Kivo");
}

QString bundleIdentifier()
{
    static const QString value = setting("KIVO_BUNDLE_ID", KIVO_DEFAULT_BUNDLE_ID);
    return value;
}

QString keychainService()
{
    return bundleIdentifier();
}

QString recoveryBackupKeychainService()
{
    // The suffix keeps this service name distinct from keychainService, which is the bare
    // identifier.
    return bundleIdentifier() + QStringLiteral(".recovery-backup");
}

QString sharedKeychainAccessGroup()
{
    return bundleIdentifier() + QStringLiteral(".shared");
}

QString backendProjectID()
{
    static const QString value = setting("KIVO_PROJECT_ID", KIVO_DEFAULT_PROJECT_ID);
    return value;
}

QString backendAPIKey()
{
    static const QString value = setting("KIVO_API_KEY", KIVO_DEFAULT_API_KEY);
    return value;
}

QString identityBaseURL()
{
    static const QString value = addressSetting("KIVO_IDENTITY_URL", KIVO_DEFAULT_IDENTITY_URL);
    return value;
}

QString secureTokenBaseURL()
{
    static const QString value = addressSetting("KIVO_SECURE_TOKEN_URL", KIVO_DEFAULT_SECURE_TOKEN_URL);
    return value;
}

QString firestoreBaseURL()
{
    static const QString value = addressSetting("KIVO_FIRESTORE_URL", KIVO_DEFAULT_FIRESTORE_URL);
    return value;
}

QString functionsBaseURL()
{
    static const QString value = addressSetting("KIVO_FUNCTIONS_URL", KIVO_DEFAULT_FUNCTIONS_URL);
    return value;
}

QString websiteURL()
{
    static const QString value = addressSetting("KIVO_WEBSITE_URL", KIVO_DEFAULT_WEBSITE_URL);
    return value;
}

QString termsURL()
{
    // websiteURL has no trailing slash, so the join gives exactly one.
    return websiteURL() + QStringLiteral("/terms");
}

QString privacyURL()
{
    return websiteURL() + QStringLiteral("/privacy");
}

QString supportEmail()
{
    static const QString value = setting("KIVO_SUPPORT_EMAIL", KIVO_DEFAULT_SUPPORT_EMAIL);
    return value;
}

} // namespace KivoConfiguration
