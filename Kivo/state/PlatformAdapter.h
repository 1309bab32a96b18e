#pragma once

#include "core/Provider.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

// The platform services the state object needs: confirming the device owner
// and choosing the entries shown on this device. The application passes the
// Linux implementation; tests pass doubles.
class PlatformAdapter
{
public:
    virtual ~PlatformAdapter();

    // Whether the device owner can be confirmed here at all.
    virtual bool canAuthenticate() = 0;
    // True only when confirming is impossible because the owner has no password
    // (the lock then switches itself off); false for every passing failure.
    virtual bool isDevicePasscodeMissing() = 0;
    // Asks the device owner to confirm, showing `reason` (a lower-case verb
    // phrase). Returns on success; throws LocalAuthenticationError otherwise.
    virtual QCoro::Task<void> authenticate(QString reason) = 0;

    // The entries shown on this device: those visible on the desktop, in order.
    virtual QList<Provider> visibleProviders(const QList<Provider> &providers) const;
};
