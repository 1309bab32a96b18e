/*
 * Reads and writes the lock setting in two places, the keychain item first and the settings copy
 * behind it.
 */
#include "Kivo/state/LocalVaultProtectionStore.h"

LocalVaultProtectionStore::LocalVaultProtectionStore(
    std::shared_ptr<QSettings> defaults, KeychainStore keychain)
    : m_defaults(std::move(defaults))
    , m_keychain(std::move(keychain))
{ }

bool LocalVaultProtectionStore::isEnabled() const
{
    try {
        // When the item can be read it decides alone, and anything but "1" means off.
        return m_keychain.string(KeychainStore::Account::localLockEnabled) == QLatin1String("1");
    } catch (const KeychainError &error) {
        const bool copy = m_defaults->value(enabledDefaultsKey(), false).toBool();
        // Only a missing item is filled in from the copy. After another keychain error the item
        // may still hold a value, so it is left untouched.
        if (error.code() == KeychainError::Code::itemNotFound) {
            try {
                m_keychain.setString(copy ? QStringLiteral("1") : QStringLiteral("0"),
                    KeychainStore::Account::localLockEnabled);
            } catch (const KeychainError &) { }
        }
        return copy;
    }
}

void LocalVaultProtectionStore::setEnabled(bool enabled) const
{
    try {
        m_keychain.setString(
            enabled ? QStringLiteral("1") : QStringLiteral("0"), KeychainStore::Account::localLockEnabled);
    } catch (const KeychainError &) { }
    m_defaults->setValue(enabledDefaultsKey(), enabled);
    // Writes the change out now instead of waiting for the event loop.
    m_defaults->sync();
}

void LocalVaultProtectionStore::recordUserChoice() const
{
    m_defaults->setValue(userChoiceDefaultsKey(), true);
    m_defaults->sync();
}
