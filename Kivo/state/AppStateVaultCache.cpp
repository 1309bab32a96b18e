// Fetched entries: decrypted, counted, sorted and published, and kept encrypted
// in the per-user cache file for launch and offline use.
#include "Kivo/state/AppState.h"

#include "core/VaultCiphertextCodec.h"

void AppState::decryptEntries(const QList<CachedEntry> &entries, const QByteArray &vaultKey)
{
    QList<Provider> opened;
    int undecryptable = 0;
    for (const auto &entry : entries) {
        try {
            opened.append(VaultCiphertextCodec::decrypt(entry.ciphertext, entry.id, vaultKey));
        } catch (...) {
            ++undecryptable;
        }
    }
    setProviders(sortedForDisplay(opened));
    if (undecryptable != m_undecryptableEntryCount)
        setUndecryptableEntryCount(undecryptable);
}

void AppState::persistLocalVaultCache()
{
    std::optional<QString> userID;
    if (m_currentSession)
        userID = m_currentSession->userID;
    else
        userID = m_expiredSessionUserID;
    if (!userID || !m_account || m_account->id != *userID)
        return;

    LocalVaultCache cache;
    if (m_hasLoadedEntries) {
        cache.entries = m_cachedEntries;
    } else {
        // Before the entries are loaded only the account part of an existing
        // file is refreshed; a file with an empty list is never made up.
        const auto existing = m_vaultCacheStore.load(*userID);
        if (!existing)
            return;
        cache.entries = existing->entries;
    }
    cache.userID = *userID;
    cache.account = LocalVaultCache::CachedAccount { m_account->email, m_account->hasWrappedVaultKey };
    cache.vaultRevision = m_account->vaultRevision;
    cache.cachedAt = now();
    m_vaultCacheStore.save(cache);
}
