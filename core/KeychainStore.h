#pragma once

#include "core/KeychainBackend.h"
#include "core/KeychainError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Reads, writes and deletes the secrets the application keeps between
// launches, as items of one service in the platform's secret store. A value
// type fixed once built; every operation is a short series of synchronous
// calls into the store, safe from any thread. Failures throw KeychainError; a
// missing item is always `itemNotFound`, never an empty value.
class KeychainStore
{
public:
    // The application's own device-only items.
    enum class Account
    {
        sessionRefreshToken,
        sessionUserID,
        sessionEmail,
        vaultKey,
        vaultKeyOwner,
        localLockEnabled,
        // Reserved; nothing in this application reads or writes them.
        watchSyncPrivateKey,
        watchSyncSnapshot,
    };

    static QList<Account> allAccounts();
    // The item's account attribute, e.g. "session-user-id".
    static QString accountName(Account account);
    // The account for exactly one of the eight names; none for anything else.
    static std::optional<Account> account(const QString &name);

    // `usesDataProtectionKeychain` puts the preferred store first for device-only items;
    // without it they live in the fallback store only. `accessGroup` reaches the preferred
    // store alone. The Secret Service has neither distinction: it fills both roles.
    explicit KeychainStore(const QString &service, const std::optional<QString> &accessGroup = {},
        bool usesDataProtectionKeychain = true);
    KeychainStore(const QString &service, const std::optional<QString> &accessGroup,
        bool usesDataProtectionKeychain, KeychainBackends backends);

    QString service() const { return m_service; }
    std::optional<QString> accessGroup() const { return m_accessGroup; }
    bool usesDataProtectionKeychain() const { return m_usesDataProtectionKeychain; }

    // The identity of an account's device-only item in the preferred store.
    KeychainItemQuery itemQuery(Account account) const;

    // Device-only items, never synchronised.
    void setString(const QString &value, Account account) const;
    void setData(const QByteArray &value, Account account) const;
    QString string(Account account) const;
    QByteArray data(Account account) const;
    // Removes the item from every store it may be in; never throws. True when
    // no copy is left (one that was never there included); false when a store
    // kept it (a locked keyring) or could not say.
    bool deleteItem(Account account) const;

    // Synchronised items under a free-form account name, kept in the preferred store only.
    void setSynchronizable(const QString &value, const QString &account) const;
    void setSynchronizableData(const QByteArray &value, const QString &account) const;
    QString synchronizableString(const QString &account) const;
    QByteArray synchronizableData(const QString &account) const;
    void deleteSynchronizable(const QString &account) const;

    // Asks the preferred store to unlock, with the desktop's own prompt where it
    // has one; waits for the user, so never on the main thread. True when the
    // store is unlocked afterwards.
    bool unlock(KeychainPromptCancellation &cancellation) const;

private:
    using BackendList = std::vector<const KeychainBackend *>;

    BackendList backendList(bool synchronizable) const;
    KeychainItemQuery baseQuery(
        const QString &account, bool synchronizable, const KeychainBackend *backend) const;
    void save(const QByteArray &bytes, const QString &account, bool synchronizable) const;
    // Saves the text's UTF-8 bytes, wiped afterwards whether or not it worked.
    void saveText(const QString &value, const QString &account, bool synchronizable) const;
    QByteArray read(const QString &account, bool synchronizable) const;
    bool remove(const QString &account, bool synchronizable) const;
    void migrateItem(const QByteArray &bytes, const QString &account, bool synchronizable,
        const KeychainBackend *from, const KeychainBackend *to) const;

    QString m_service;
    std::optional<QString> m_accessGroup;
    bool m_usesDataProtectionKeychain;
    KeychainBackends m_backends;
};
