#pragma once

#include "core/KivoClock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The per-user cache file: the last known account state and the still-encrypted
// entries, so the vault opens before the network answers and works offline.
struct LocalVaultCache
{
    // One encrypted entry; also the element of the entry listing.
    struct CachedEntry
    {
        QString id;
        QString ciphertext;
        bool operator==(const CachedEntry &) const = default;
    };

    struct CachedAccount
    {
        QString email;
        bool hasWrappedVaultKey = false;
        bool operator==(const CachedAccount &) const = default;
    };

    QString userID;
    CachedAccount account;
    QList<CachedEntry> entries;
    std::optional<QString> vaultRevision;
    KivoDate cachedAt = 0; // whole seconds survive a round trip

    bool operator==(const LocalVaultCache &) const = default;

    // Compact JSON; dates as 2026-12-14T15:52:05Z; no "vaultRevision" key when none.
    QByteArray toJson() const;
    // Every key but "vaultRevision" required with its type; "cachedAt" in exactly
    // the form above. Returns none for anything else.
    static std::optional<LocalVaultCache> fromJson(const QByteArray &json);
};

using CachedEntry = LocalVaultCache::CachedEntry;
