/*
 * Picks the entries meant for the watch and resets their visibility flags.
 */
#include "core/WatchVaultSnapshot.h"

QList<Provider> WatchVaultSnapshot::watchEntries(const QList<Provider> &providers)
{
    QList<Provider> entries;
    for (const Provider &provider : providers) {
        if (!provider.visibleOnWatch)
            continue;
        // Changes a copy, so the caller's entries keep their flags.
        Provider entry = provider;
        entry.visibleOnMac = false;
        entry.visibleOnMobile = false;
        entry.visibleOnWatch = true;
        entries.append(entry);
    }
    return entries;
}
