#pragma once

#include "core/AuthSession.h"
#include "core/KeychainStore.h"

// Keeps the sign-in between launches as three device-only keychain items.
// Reports keychain failures unchanged and never repairs or deletes a partly
// stored session by itself: a partial session reads exactly like none.
class LocalSessionStore
{
public:
    explicit LocalSessionStore(KeychainStore keychain);
    LocalSessionStore(const QString &service, bool usesDataProtectionKeychain);

    const KeychainStore &keychain() const { return m_keychain; }

    // Writes the refresh token, the user id and the e-mail address, in this
    // order; the first failure is thrown at once and later items keep their
    // old values.
    void save(const AuthSession &session) const;
    // Reads the user id, the e-mail address and the refresh token, in this
    // order; the first failure is thrown (`itemNotFound` for a missing item).
    AuthSession load() const;
    // Deletes the three items; never throws.
    void clear() const;

private:
    KeychainStore m_keychain;
};
