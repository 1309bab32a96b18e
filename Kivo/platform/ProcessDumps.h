#pragma once

// While Kivo runs, its memory holds every setup key, the vault key and the
// refresh token, also while the vault waits to be unlocked. A core image
// written after a crash would put them on disk, and another process of the
// same user could read them through ptrace where Yama does not stop it.
namespace ProcessDumps {

// Makes this process non-dumpable (no core image, no ptrace attach by the same
// user, its /proc files closed to other processes) and its core size limit 0,
// which its children inherit. Call first thing in main, before any secret is
// read. False, with a warning on stderr, when either could not be set.
bool forbid();

// The desktop portal tells who calls it by opening the caller's
// /proc/<pid>/root, which a non-dumpable process keeps closed: it refuses the
// call ("Unable to open /proc/<pid>/root"). While one of these lives, from
// before a portal call is sent until its reply arrives, the process is dumpable
// again if forbid() made it not. The core size limit stays 0.
class PortalCallWindow
{
public:
    PortalCallWindow();
    ~PortalCallWindow();
    PortalCallWindow(const PortalCallWindow &) = delete;
    PortalCallWindow &operator=(const PortalCallWindow &) = delete;
};

} // namespace ProcessDumps
