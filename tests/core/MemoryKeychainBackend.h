/*
 * Keeps keychain items in a map and answers store, copy and remove from it, unless a public switch
 * tells it to refuse. A call is logged in `calls` before the switches are tested, so refused
 * attempts leave a trace too. In store and copy the order is fixed: unavailable, then the
 * account's own failure, then the general failure, and only then the map. Tests prepare and
 * inspect the map through put and item, which pass by both the log and the switches.
 */
#pragma once

#include "core/KeychainBackend.h"
#include <QHash>
#include <QMap>
#include <QStringList>
#include <memory>
#include <optional>

// A secret store in memory for exercising the keychain's walk over several
// stores: it can refuse this application (the "unavailable" answer), fail with
// a chosen code, or hand back other bytes than it was given.
class MemoryKeychainBackend final : public KeychainBackend
{
public:
    static constexpr qint32 unavailableCode = -34018;

    static std::shared_ptr<MemoryKeychainBackend> make() { return std::make_shared<MemoryKeychainBackend>(); }

    KeychainStatus store(const KeychainItemQuery &item, const QByteArray &bytes) const override
    {
        calls.append(QStringLiteral("store ") + item.account);
        if (unavailable)
            return unavailableStatus();
        // With both an account failure and storeFailure set, the account's code is the one
        // returned; in neither case does the map change.
        if (accountFailures.contains(item.account))
            return KeychainStatus::failure(
                accountFailures.value(item.account), QStringLiteral("account refused"));
        if (storeFailure)
            return KeychainStatus::failure(*storeFailure, QStringLiteral("store refused"));
        items.insert(key(item), bytes);
        return KeychainStatus::ok();
    }

    KeychainStatus copy(const KeychainItemQuery &item, QByteArray &bytes) const override
    {
        calls.append(QStringLiteral("copy ") + item.account);
        if (unavailable)
            return unavailableStatus();
        if (accountFailures.contains(item.account))
            return KeychainStatus::failure(
                accountFailures.value(item.account), QStringLiteral("account refused"));
        if (copyFailure)
            return KeychainStatus::failure(*copyFailure, QStringLiteral("copy refused"));
        const auto found = items.constFind(key(item));
        if (found == items.cend())
            return KeychainStatus::notFound();
        // Tested after the lookup, so an absent item still answers notFound and only an existing
        // one can come back malformed.
        if (answersMalformed)
            return KeychainStatus::malformed();
        bytes = *found;
        // Only the caller's bytes grow: a stored "abc" reads back as "abc!" while the map keeps
        // "abc".
        if (altersReadBack)
            bytes.append('!');
        return KeychainStatus::ok();
    }

    KeychainStatus remove(const KeychainItemQuery &item) const override
    {
        calls.append(QStringLiteral("remove ") + item.account);
        // Removal heeds this switch alone; accountFailures, storeFailure and copyFailure leave it
        // working.
        if (unavailable)
            return unavailableStatus();
        return items.remove(key(item)) ? KeychainStatus::ok() : KeychainStatus::notFound();
    }

    void put(const KeychainItemQuery &item, const QByteArray &bytes) { items.insert(key(item), bytes); }
    std::optional<QByteArray> item(const KeychainItemQuery &item) const
    {
        const auto found = items.constFind(key(item));
        return found == items.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }

    bool unavailable = false;
    std::optional<qint32> storeFailure;
    std::optional<qint32> copyFailure;
    // Stores and copies of these accounts fail with the given code.
    QHash<QString, qint32> accountFailures;
    bool answersMalformed = false;
    bool altersReadBack = false;

    // Mutable, like the call log, because the overridden methods are const yet must change both.
    mutable QMap<QStringList, QByteArray> items;
    mutable QStringList calls;

private:
    static KeychainStatus unavailableStatus()
    {
        return KeychainStatus::notUsable(
            unavailableCode, QStringLiteral("A required entitlement isn't present."));
    }

    // All four parts identify an item, so the same service and account can hold a "sync" and a
    // "device" entry side by side, and removing one leaves the other.
    static QStringList key(const KeychainItemQuery &item)
    {
        return { item.service, item.account,
            item.synchronizable ? QStringLiteral("sync") : QStringLiteral("device"),
            item.accessGroup.value_or(QStringLiteral("<none>")) };
    }
};
