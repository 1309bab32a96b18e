#pragma once

#include "core/KeychainBackend.h"

#include <chrono>

// Keeps keychain items in the freedesktop Secret Service (GNOME Keyring,
// KWallet, KeePassXC) through libsecret. Items carry the attributes service,
// account and synchronizable, and every call names all three. Only unlock()
// asks the service to unlock anything, so no other call waits for a prompt,
// and every other call ends by `timeout`. Any failure of the service, a locked
// keyring included, is `failed` with the service's code and message: never
// "not found" and never an empty value.
class SecretServiceBackend final : public KeychainBackend
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout { 30000 };

    explicit SecretServiceBackend(std::chrono::milliseconds timeout = defaultTimeout);

    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override;
    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override;
    // A search per item, then the secrets of all the unlocked ones in one exchange.
    std::vector<KeychainCopy> copyEach(const QList<KeychainItemQuery> &items) const override;
    KeychainStatus remove(const KeychainItemQuery &item) const override;
    // Unlocks the default collection through the service's own prompt; waits
    // for the user without a deadline until answered or cancelled.
    KeychainStatus unlock(KeychainPromptCancellation &cancellation) const override;
    // Connects to the service and opens the session secrets travel in.
    void prepare() const override;

private:
    std::chrono::milliseconds m_timeout;
};
