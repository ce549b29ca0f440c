#pragma once
// A network namespace of a test's own, for watching the network go away:
// the body runs on a new thread that first leaves this process's network
// namespace (what it starts, threads and child processes, shares the new
// one); inside, the loopback link (the namespace's only one, down at
// first) is switched with setLoopback().
//
// Needs CAP_SYS_ADMIN; without it the body does not run and the refusal
// comes back, for the test to skip with.

#include <functional>
#include <optional>
#include <string>

namespace qmtest {

// The reason the namespace was refused (unshare's error text), or nullopt
// once the body has run to its end.
std::optional<std::string> runInNewNetworkNamespace(const std::function<void()>& body);

// Switches the loopback link of the calling thread's namespace; false when
// it cannot.
bool setLoopback(bool up);

}  // namespace qmtest
