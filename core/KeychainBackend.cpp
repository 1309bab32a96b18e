/*
 * Supplies the default behaviour for stores that override less: reads done one by one, unlocking
 * that succeeds at once, and no setup before the first call.
 */
#include "core/KeychainBackend.h"

std::vector<KeychainCopy> KeychainBackend::copyEach(const QList<KeychainItemQuery> &items) const
{
    std::vector<KeychainCopy> answers(size_t(items.size()));
    for (qsizetype index = 0; index < items.size(); ++index)
        answers[size_t(index)].status = copy(items.at(index), answers[size_t(index)].bytes);
    return answers;
}

KeychainStatus KeychainBackend::unlock(KeychainPromptCancellation &) const
{
    return KeychainStatus::ok();
}

void KeychainBackend::prepare() const { }
