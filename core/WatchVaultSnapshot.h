#pragma once

#include "core/KivoClock.h"
#include "core/Provider.h"

#include <QList>

// The entries a phone hands to its watch, with the phone's server-clock offset.
struct WatchVaultSnapshot
{
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QList<Provider> entries;
    double serverClockOffset = 0;
    KivoDate createdAt = 0;

    // The entries shown on the watch, in order, each marked as shown on the watch only.
    static QList<Provider> watchEntries(const QList<Provider> &providers);

    bool operator==(const WatchVaultSnapshot &) const = default;
};
