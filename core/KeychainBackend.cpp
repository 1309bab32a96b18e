#include "core/KeychainBackend.h"

KeychainStatus KeychainBackend::unlock(KeychainPromptCancellation &) const
{
    return KeychainStatus::ok();
}

void KeychainBackend::prepare() const { }
