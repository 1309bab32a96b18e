#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The identity of one item in a secret store. Device-only and synchronised
// items of the same service and account are different items.
struct KeychainItemQuery
{
    QString service;
    QString account;
    bool synchronizable = false;
    // Only for stores that have access groups; others ignore it.
    std::optional<QString> accessGroup;

    bool operator==(const KeychainItemQuery &) const = default;
};

// A secret store's answer to one call.
struct KeychainStatus
{
    enum class Kind
    {
        success,
        itemNotFound,
        // This application may not use the store at all; the next store is tried.
        unavailable,
        // The store answered with something that is not the item's bytes.
        invalidData,
        failed,
    };

    Kind kind = Kind::success;
    qint32 code = 0;
    QString message;

    static KeychainStatus ok() { return {}; }
    static KeychainStatus notFound() { return { Kind::itemNotFound, 0, {} }; }
    static KeychainStatus notUsable(qint32 code, const QString &message)
    {
        return { Kind::unavailable, code, message };
    }
    static KeychainStatus malformed() { return { Kind::invalidData, 0, {} }; }
    static KeychainStatus failure(qint32 code, const QString &message)
    {
        return { Kind::failed, code, message };
    }

    bool isSuccess() const { return kind == Kind::success; }
};

// One item's answer in a read of several.
struct KeychainCopy
{
    KeychainStatus status;
    QByteArray bytes;
};

class KeychainPromptCancellation;

// One secret store the keychain can keep its items in. Implementations must be
// usable from any thread, and only unlock() may wait for a user prompt.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;

    // Stores the bytes as the item, replacing an item with the same identity in one step.
    virtual KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const = 0;
    // Copies the item's bytes into `bytes`.
    virtual KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const = 0;
    // Copies each item, the answers in the order asked. A store that reads
    // several items in one exchange does; by default each is copied in turn.
    virtual std::vector<KeychainCopy> copyEach(const QList<KeychainItemQuery> &items) const;
    // Removes every item with this identity.
    virtual KeychainStatus remove(const KeychainItemQuery &item) const = 0;
    // Asks the store to unlock where new items go, which may show the desktop's
    // own prompt and wait for the user as long as it takes: never call it on
    // the main thread. Success when that place is unlocked afterwards. A store
    // that never locks has nothing to do.
    virtual KeychainStatus unlock(KeychainPromptCancellation &cancellation) const;
    // Sets up what the first call would otherwise wait for (a connection),
    // reading and changing nothing. A store with nothing to set up does nothing.
    virtual void prepare() const;
};

// The stores a keychain works through. `preferred` is tried first and is the
// only one for synchronised items; device-only items fall back to `fallback`
// and are moved from there to `preferred` when read. A platform with a single
// secret store names it in both places.
struct KeychainBackends
{
    std::shared_ptr<const KeychainBackend> preferred;
    std::shared_ptr<const KeychainBackend> fallback;

    // This platform's stores: the Secret Service in both places.
    static KeychainBackends platformDefault();
};
