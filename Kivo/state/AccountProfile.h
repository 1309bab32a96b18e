#pragma once

#include <QString>

#include <optional>

struct FirestoreDocument;
struct LocalVaultCache;

// The signed-in account as its account document "users/<user id>" describes it.
struct AccountProfile
{
    QString id;
    QString email;
    bool hasWrappedVaultKey = false;
    std::optional<QString> wrappedVaultKey;
    std::optional<QString> vaultRevision;

    AccountProfile() = default;
    AccountProfile(QString id, QString email, bool hasWrappedVaultKey, std::optional<QString> wrappedVaultKey,
        std::optional<QString> vaultRevision);

    // From the account document; `fallbackEmail` is the e-mail of the session whose
    // ID token read it. Never fails.
    static AccountProfile fromDocument(const FirestoreDocument &document, const QString &fallbackEmail);
    // From the cache file's snapshot; the file never holds the wrapped key.
    static AccountProfile fromCachedAccount(const LocalVaultCache &cache);

    bool operator==(const AccountProfile &) const = default;
};
