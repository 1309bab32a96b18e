#pragma once

#include "PasswordHasher.h"
#include "ServerClock.h"
#include "ServerOptions.h"
#include "Storage.h"
#include "TokenService.h"

#include <string>

// What every service shares: the settings, the clock, the database and the
// token and password machinery.
struct ServiceContext
{
    const ServerOptions &options;
    ServerClock &clock;
    Storage &storage;
    TokenService &tokens;
    const PasswordHasher &passwordHasher;
};

// One line on standard output, whole even when several threads print.
void printConsoleLine(const std::string &line);
