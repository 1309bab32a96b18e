// The vault key of the signed-in account on this computer: kept in the keychain
// under its owner's user id, cached in memory, and the step into vaultReady.
#include "Kivo/state/AppState.h"

#include "core/KeychainError.h"
#include <openssl/crypto.h>

void AppState::storeVaultKey(const QByteArray &key, const QString &userID)
{
    std::optional<QString> previousOwner;
    try {
        previousOwner = m_keychain.string(KeychainStore::Account::vaultKeyOwner);
    } catch (...) {
        // No readable owner: no other user's cache file is removed.
    }
    m_keychain.setData(key, KeychainStore::Account::vaultKey);
    try {
        m_keychain.setString(userID, KeychainStore::Account::vaultKeyOwner);
    } catch (...) {
        // The owner item still names someone else (or no one): never leave the
        // new key stored under that name. When it already named this user, the
        // item holds this user's key and stays.
        if (!previousOwner || *previousOwner != userID)
            m_keychain.deleteItem(KeychainStore::Account::vaultKey);
        throw;
    }
    clearCachedVaultKey();
    m_cachedVaultKey = CachedVaultKey { userID, key };
    // The previous owner's entries can no longer be decrypted here.
    if (previousOwner && *previousOwner != userID)
        m_vaultCacheStore.removeCache(*previousOwner);
}

std::optional<QByteArray> AppState::loadVaultKey(const QString &userID)
{
    if (m_cachedVaultKey && m_cachedVaultKey->owner == userID)
        return m_cachedVaultKey->key;
    try {
        if (m_keychain.string(KeychainStore::Account::vaultKeyOwner) != userID)
            return std::nullopt;
        const QByteArray key = m_keychain.data(KeychainStore::Account::vaultKey);
        clearCachedVaultKey();
        m_cachedVaultKey = CachedVaultKey { userID, key };
        return key;
    } catch (...) {
        return std::nullopt;
    }
}

void AppState::enterVaultReady()
{
    if (m_launchLockPending) {
        m_launchLockPending = false;
        refreshLocalVaultProtectionAvailability();
        setIsLocalVaultUnlockRequired(m_isLocalVaultProtectionEnabled);
    }
    setPhase(Phase::vaultReady);
    startProvidersPollingIfNeeded();
    checkPendingPrompts();
}

void AppState::checkPendingPrompts()
{
    // The hook through which the next pending prompt may come up once the
    // passphrase-backup offer closes; no prompt waits behind it yet, so it reads
    // nothing and changes nothing.
}

void AppState::clearCachedVaultKey()
{
    // Wipe the bytes unless someone else still holds the same buffer.
    if (m_cachedVaultKey && !m_cachedVaultKey->key.isEmpty() && m_cachedVaultKey->key.isDetached())
        OPENSSL_cleanse(m_cachedVaultKey->key.data(), size_t(m_cachedVaultKey->key.size()));
    m_cachedVaultKey.reset();
}
