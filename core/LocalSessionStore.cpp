/*
 * Stores a session as separate keychain items and reads it back, with the wrapped KeychainStore
 * doing the work. The object itself holds no session data, which is why even save and clear are
 * const.
 */
#include "core/LocalSessionStore.h"

LocalSessionStore::LocalSessionStore(KeychainStore keychain)
    : m_keychain(std::move(keychain))
{ }

LocalSessionStore::LocalSessionStore(const QString &service, bool usesDataProtectionKeychain)
    : m_keychain(service, std::nullopt, usesDataProtectionKeychain)
{ }

void LocalSessionStore::save(const AuthSession &session) const
{
    m_keychain.setString(session.refreshToken, KeychainStore::Account::sessionRefreshToken);
    m_keychain.setString(session.userID, KeychainStore::Account::sessionUserID);
    m_keychain.setString(session.email, KeychainStore::Account::sessionEmail);
}

AuthSession LocalSessionStore::load() const
{
    // The session is returned only when all three reads succeed; an exception discards what was
    // read so far.
    AuthSession session;
    session.userID = m_keychain.string(KeychainStore::Account::sessionUserID);
    session.email = m_keychain.string(KeychainStore::Account::sessionEmail);
    session.refreshToken = m_keychain.string(KeychainStore::Account::sessionRefreshToken);
    return session;
}

void LocalSessionStore::clear() const
{
    // load needs every item, so a single successful deletion is enough to end the stored session.
    m_keychain.deleteItem(KeychainStore::Account::sessionRefreshToken);
    m_keychain.deleteItem(KeychainStore::Account::sessionUserID);
    m_keychain.deleteItem(KeychainStore::Account::sessionEmail);
}
