#pragma once

#include "core/KeychainStore.h"

#include <QSettings>

#include <memory>

// The stored on/off setting of the local lock: a keychain item ("1" on, "0"
// off) with a copy in the user's settings that decides only when the keychain
// item is missing or unreadable.
class LocalVaultProtectionStore
{
public:
    static QString enabledDefaultsKey() { return QStringLiteral("kivo.localVaultProtection.isEnabled"); }
    static QString userChoiceDefaultsKey()
    {
        return QStringLiteral("kivo.localVaultProtection.hasUserMadeChoice");
    }

    LocalVaultProtectionStore(std::shared_ptr<QSettings> defaults, KeychainStore keychain);

    // Reads the setting; with no keychain item yet, copies the settings value in.
    bool isEnabled() const;
    // Writes both copies; a failed keychain write is ignored.
    void setEnabled(bool enabled) const;
    void recordUserChoice() const;

    const KeychainStore &keychain() const { return m_keychain; }
    QSettings &defaults() const { return *m_defaults; }

private:
    std::shared_ptr<QSettings> m_defaults;
    KeychainStore m_keychain;
};
