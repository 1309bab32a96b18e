/*
 * Turns the process's dumpable flag off, and back on while portal calls are under way. One mutex
 * guards the state and the prctl calls that depend on it, so windows opened on several threads
 * cannot interleave.
 */
#include "Kivo/platform/ProcessDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace ProcessDumps {

namespace {

std::mutex windowLock;
bool forbidden = false;
int openWindows = 0;

} // namespace

bool forbid()
{
    const std::lock_guard lock(windowLock);
    bool done = true;
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) {
        // Set only on success; otherwise the windows leave the process's flag alone.
        forbidden = true;
    } else {
        std::fprintf(stderr, "kivo: could not make the process non-dumpable: %s\n", std::strerror(errno));
        done = false;
    }
    const rlimit none { 0, 0 };
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        std::fprintf(stderr, "kivo: could not set the core size limit to 0: %s\n", std::strerror(errno));
        done = false;
    }
    return done;
}

PortalCallWindow::PortalCallWindow()
{
    const std::lock_guard lock(windowLock);
    // With two overlapping windows the count runs 0, 1, 2, 1, 0: only the first switches the flag
    // on and only the last switches it off.
    if (openWindows++ == 0 && forbidden)
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

PortalCallWindow::~PortalCallWindow()
{
    const std::lock_guard lock(windowLock);
    if (--openWindows == 0 && forbidden)
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace ProcessDumps
