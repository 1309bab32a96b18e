/*
 * Builds the account record that AppState publishes, either from a fetched account document or
 * from the cache file's snapshot. Both routes always yield a profile and leave optional parts
 * unset rather than reporting an error.
 */
#include "Kivo/state/AccountProfile.h"

#include "Kivo/state/BackendRecords.h"
#include "Kivo/state/LocalVaultCache.h"

AccountProfile::AccountProfile(QString userID, QString emailAddress, bool hasWrappedKey,
    std::optional<QString> wrappedKey, std::optional<QString> revision)
    : id(std::move(userID))
    , email(std::move(emailAddress))
    , hasWrappedVaultKey(hasWrappedKey)
    , wrappedVaultKey(std::move(wrappedKey))
    , vaultRevision(std::move(revision))
{ }

AccountProfile AccountProfile::fromDocument(const FirestoreDocument &document, const QString &fallbackEmail)
{
    const auto text = [&document](const char *key) -> std::optional<QString> {
        const auto found = document.fields.constFind(QLatin1String(key));
        // A field the document lacks becomes none, which stays distinct from a field holding an
        // empty string.
        if (found == document.fields.constEnd())
            return std::nullopt;
        return found->stringValue;
    };
    AccountProfile profile;
    profile.id = firestoreDocumentID(document.name);
    const auto storedEmail = text("email");
    const QString trimmedEmail = storedEmail ? storedEmail->trimmed() : QString();
    // An address of only spaces trims to empty and counts as missing, so the session's e-mail is
    // used.
    profile.email = trimmedEmail.isEmpty() ? fallbackEmail : trimmedEmail;
    profile.wrappedVaultKey = text("wrappedVaultKey");
    profile.vaultRevision = text("vaultRevision");
    // A stored boolean wins, even false beside a key. Without one, only a non-empty key counts:
    // none or "" gives false.
    const auto flag = document.fields.constFind(QStringLiteral("hasWrappedVaultKey"));
    if (flag != document.fields.constEnd() && flag->booleanValue)
        profile.hasWrappedVaultKey = *flag->booleanValue;
    else
        profile.hasWrappedVaultKey = profile.wrappedVaultKey && !profile.wrappedVaultKey->isEmpty();
    return profile;
}

AccountProfile AccountProfile::fromCachedAccount(const LocalVaultCache &cache)
{
    // The flag may be true while the key is none, so test the key itself before using it.
    return AccountProfile(cache.userID, cache.account.email, cache.account.hasWrappedVaultKey, std::nullopt,
        cache.vaultRevision);
}
