#pragma once

#include "backend/FaultInjector.h"
#include "backend/PasswordHasher.h"
#include "backend/ServerClock.h"
#include "backend/ServerOptions.h"
#include "backend/Storage.h"
#include "backend/TokenService.h"

#include <string>

// What every service shares: the settings, the clock, the database, the
// token and password machinery and, in test mode only, the fault injector.
struct ServiceContext
{
    const ServerOptions &options;
    ServerClock &clock;
    Storage &storage;
    TokenService &tokens;
    const PasswordHasher &passwordHasher;
    FaultInjector *faults; // null outside test mode

    // Where a write stands between checking its caller and its transaction.
    void beforeWrite() const
    {
        if (faults)
            faults->beforeWrite();
    }
};

// One line on standard output, whole even when several threads print.
void printConsoleLine(const std::string &line);
