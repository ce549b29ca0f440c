#pragma once
// The lock files of X displays (/tmp/.X<N>-lock, each naming its server's
// process id) that the test desktops' display servers leave behind; used
// by DesktopSession.
//
// A server judges another's lock by whether its process id is alive, which
// tells nothing across PID namespaces: every test runs in one of its own,
// where the same small process ids come again, so a lock left by a server
// that ended looks held to the next test's server, which then takes the
// next display number. X servers give up after a bounded number of them
// (mutter after 50), so locks that outlive their servers use the numbers
// up. The displays themselves never clash: each server listens on an
// abstract socket of its display's name, which only one can hold.

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace qmtest {

// Where X servers keep their display locks.
inline const std::filesystem::path kDisplayLockFolder = "/tmp";

// Removes the lock of display `display` (".X<display>-lock" in `folder`)
// while it names `server`: the display server of this process's own (so its
// process id means that process) that held the display and has ended. The
// locks of other displays stay, whatever process id they name (a parallel
// test's server may have the same one in its own namespace), and so does
// this display's once it names another server (one that took the display
// since).
void removeDisplayLock(int display, pid_t server, const std::filesystem::path& folder = kDisplayLockFolder);

// The X displays whose sockets process `server` holds open (the abstract
// sockets "@/tmp/.X11-unix/X<N>" among its descriptors), ascending: the
// displays it serves, and so holds the locks of (a Wayland compositor two:
// the one XWayland's clients use and one of its own). Empty when that
// cannot be read.
std::vector<int> displaysServedBy(pid_t server);

// Removes the locks of displays that no server serves any more: nothing
// accepts connections on the display's abstract socket and the lock is
// older than a minute (a server that is starting writes its lock just
// before it listens). For locks left by tests that ended abruptly.
void removeAbandonedDisplayLocks();

}  // namespace qmtest
