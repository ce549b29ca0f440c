#pragma once
// The lock files of X displays (/tmp/.X<N>-lock, each naming its server's
// process id) that the test desktops' display servers leave behind.
// Internal to qm_testing.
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

namespace qmtest {

// Removes the locks that name `server`, a display server of this process's
// own (so its process id means that process) that has ended.
void removeDisplayLocksOf(pid_t server);

// Removes the locks of displays that no server serves any more: nothing
// accepts connections on the display's abstract socket and the lock is
// older than a minute (a server that is starting writes its lock just
// before it listens). For locks left by tests that ended abruptly.
void removeAbandonedDisplayLocks();

}  // namespace qmtest
