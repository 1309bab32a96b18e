/*
 * Supplies the default choice of shown providers: those with visibleOnMac set, which serves as the
 * desktop flag here, in their given order.
 */
#include "Kivo/state/PlatformAdapter.h"

PlatformAdapter::~PlatformAdapter() = default;

QList<Provider> PlatformAdapter::visibleProviders(const QList<Provider> &providers) const
{
    QList<Provider> visible;
    for (const auto &provider : providers)
        if (provider.visibleOnMac)
            visible.append(provider);
    return visible;
}
