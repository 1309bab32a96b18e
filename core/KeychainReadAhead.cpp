/*
 * Fetches a fixed list of items on a second thread and serves them from memory through the usual
 * store interface. The constructor fills one slot per listed item and starts the thread, which
 * prepares the store, waits for begin and then fills the slots. One mutex guards slots and flags,
 * and one condition variable carries every wake-up, so each waiter checks its own condition again.
 * A slot is ready once nobody need wait for it, and spent once its bytes may no longer be handed
 * out.
 */
#include "core/KeychainReadAhead.h"

#include "core/KivoCrypto.h"

#include <algorithm>
#include <system_error>

using KivoCrypto::wipe;

KeychainReadAhead::KeychainReadAhead(
    std::shared_ptr<const KeychainBackend> store, const QList<KeychainItemQuery> &items)
    : m_store(std::move(store))
{
    m_answers.reserve(size_t(items.size()));
    for (const KeychainItemQuery &item : items)
        m_answers.push_back({ item, {}, {}, false, false });
    try {
        // The slots are complete before the thread starts and the vector never grows afterwards,
        // so references held across a wait stay valid.
        m_reader = std::thread([this] { readAll(); });
    } catch (const std::system_error &) {
        // No thread to spare: nothing is read ahead and every copy goes to the store.
        std::lock_guard lock(m_mutex);
        for (Answer &answer : m_answers) {
            answer.ready = true;
            answer.spent = true;
        }
    }
}

KeychainReadAhead::~KeychainReadAhead()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Wakes a reader still waiting for begin; readTogether() then sees the stop flag and skips the
    // store.
    m_answered.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    for (Answer &answer : m_answers)
        wipe(answer.bytes);
}

void KeychainReadAhead::begin()
{
    std::lock_guard lock(m_mutex);
    beginLocked();
}

void KeychainReadAhead::beginLocked() const
{
    m_begun = true;
    m_answered.notify_all();
}

void KeychainReadAhead::readAll()
{
    m_store->prepare();
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [this] { return m_begun || m_stopping; });
    }
    // Every item not answered yet, each once however often it is listed. The
    // first is what the launch waits for first, so it is read on its own; the
    // rest are read together, which the store does in one exchange where it can.
    QList<KeychainItemQuery> unread;
    {
        std::lock_guard lock(m_mutex);
        for (const Answer &answer : m_answers) {
            if (!answer.ready && !unread.contains(answer.item))
                unread.append(answer.item);
        }
    }
    // With A, B, A, C listed, unread is A, B, C: first A is read, filling both of its slots, then
    // B and C together.
    if (!unread.isEmpty())
        readTogether(unread.mid(0, 1));
    if (unread.size() > 1)
        readTogether(unread.mid(1));
    std::lock_guard lock(m_mutex);
    // Whatever is left unread goes to the store when asked for.
    for (Answer &answer : m_answers) {
        // Slots remain here after a stop or a short answer from the store; marking them ready
        // frees a waiting copy().
        if (!answer.ready) {
            answer.ready = true;
            answer.spent = true;
        }
    }
    m_answered.notify_all();
}

void KeychainReadAhead::readTogether(const QList<KeychainItemQuery> &items)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
    }
    // Called without the lock, so other threads can take or forget answers during the round trip.
    std::vector<KeychainCopy> copies = m_store->copyEach(items);
    std::lock_guard lock(m_mutex);
    for (Answer &answer : m_answers) {
        const qsizetype index = items.indexOf(answer.item);
        if (answer.ready || index < 0 || size_t(index) >= copies.size())
            continue;
        answer.ready = true;
        // Forgotten while the read was under way: the bytes may be older than the change, so they
        // are dropped.
        if (answer.spent)
            continue;
        answer.status = copies[size_t(index)].status;
        answer.bytes = copies[size_t(index)].bytes;
    }
    for (KeychainCopy &copy : copies)
        wipe(copy.bytes);
    m_answered.notify_all();
}

void KeychainReadAhead::waitForReads() const
{
    std::unique_lock lock(m_mutex);
    // Without this the wait would never end if nobody had called begin().
    beginLocked();
    m_answered.wait(lock, [this] {
        return std::all_of(
            m_answers.begin(), m_answers.end(), [](const Answer &answer) { return answer.ready; });
    });
}

void KeychainReadAhead::forget(const KeychainItemQuery &item) const
{
    std::lock_guard lock(m_mutex);
    for (Answer &answer : m_answers) {
        if (answer.item == item) {
            answer.spent = true;
            wipe(answer.bytes);
        }
    }
}

KeychainStatus KeychainReadAhead::store(const KeychainItemQuery &item, const QByteArray &bytes) const
{
    // Must come before the write, or a copy() in between could hand out the old bytes.
    forget(item);
    return m_store->store(item, bytes);
}

KeychainStatus KeychainReadAhead::copy(const KeychainItemQuery &item, QByteArray &bytes) const
{
    {
        std::unique_lock lock(m_mutex);
        const auto unspent = [&item](const Answer &answer) { return !answer.spent && answer.item == item; };
        const auto found = std::find_if(m_answers.begin(), m_answers.end(), unspent);
        if (found != m_answers.end()) {
            Answer &answer = *found;
            beginLocked();
            m_answered.wait(lock, [&answer] { return answer.ready; });
            // The wait releases the lock, so forget() or another copy() may have spent the slot
            // meanwhile.
            if (!answer.spent) {
                answer.spent = true;
                const bool usable
                    = answer.status.isSuccess() || answer.status.kind == KeychainStatus::Kind::itemNotFound;
                // A missing item is a final answer too; after other failures the store is asked
                // again below.
                if (usable) {
                    bytes = std::exchange(answer.bytes, {});
                    return answer.status;
                }
                wipe(answer.bytes);
            }
        }
    }
    return m_store->copy(item, bytes);
}

KeychainStatus KeychainReadAhead::remove(const KeychainItemQuery &item) const
{
    forget(item);
    return m_store->remove(item);
}

KeychainStatus KeychainReadAhead::unlock(KeychainPromptCancellation &cancellation) const
{
    return m_store->unlock(cancellation);
}
