#pragma once

#include "core/KeychainBackend.h"

#include <QList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads the items a launch is about to ask for from a secret store on a thread
// of its own, so that their round trips to the store overlap the rest of the
// launch instead of adding up on the main thread. The thread sets up the
// store's connection at once and reads once begin() is called.
//
// Each item read ahead is handed out once, to the first copy() that asks for
// it (an item listed twice, twice); a copy() of an item still being read waits
// for it. Later copies, items stored or removed through this object in the
// meantime, and answers other than the item's bytes or "not found" go to the
// store itself. What nobody took is wiped.
class KeychainReadAhead final : public KeychainBackend
{
public:
    KeychainReadAhead(std::shared_ptr<const KeychainBackend> store, const QList<KeychainItemQuery> &items);
    // Waits for the call in progress, if any, and reads no further.
    ~KeychainReadAhead() override;

    // Starts reading the items; asking for one, or waiting for them all, does too.
    void begin();

    KeychainReadAhead(const KeychainReadAhead &) = delete;
    KeychainReadAhead &operator=(const KeychainReadAhead &) = delete;

    // Waits until every item has been read.
    void waitForReads() const;

    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override;
    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override;
    KeychainStatus remove(const KeychainItemQuery &item) const override;
    KeychainStatus unlock(KeychainPromptCancellation &cancellation) const override;

private:
    struct Answer
    {
        KeychainItemQuery item;
        KeychainStatus status;
        QByteArray bytes;
        bool ready = false;
        // Taken, or no longer true to the store: never handed out.
        bool spent = false;
    };

    void readAll();
    // Reads the items in one call to the store and hands out the answers.
    void readTogether(const QList<KeychainItemQuery> &items);
    void beginLocked() const;
    // Spends every answer for `item`: it is about to change in the store.
    void forget(const KeychainItemQuery &item) const;

    std::shared_ptr<const KeychainBackend> m_store;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    // Sized once: the reading thread fills the answers in place.
    mutable std::vector<Answer> m_answers;
    mutable bool m_begun = false;
    bool m_stopping = false;
    std::thread m_reader;
};
