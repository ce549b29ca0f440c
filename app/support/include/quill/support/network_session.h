#pragma once
// NetworkSession: a network session that waits for connectivity. A request
// goes out at once; it waits only when it cannot get to its server for lack
// of a network: its connection (to the server, or to its proxy) found no
// route to the network at all ("network unreachable", "network down"), or,
// while the machine has no way out, its host was unreachable or its host
// name did not resolve. (With a way out, an unreachable host or a name that
// does not resolve is the server's fault: the request fails at once.) It
// then goes out again at the next change of the machine's network (links,
// addresses, routes, rules), at once when one came while it was under way,
// and waits again if that did not bring the route. Nothing of such a
// request reached the server, so sending it again is safe.
//
// Every request is bounded by the resource time-out, 300 s from its start,
// waiting or under way (then it fails with `timedOut`), and while under way
// by its idle time-out too; one without an idle time-out of its own gets
// the session's.
//
// Without a network watch nothing waits: none given, or one that did not
// start (no change could ever send a waiting request again). Thread-safe:
// any thread may start and cancel. Every started request completes exactly
// once, on the executor the caller names (which also runs its time-out),
// never inline; requests still waiting when the session goes complete as
// cancelled, those under way with their transfer's outcome.

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/executor.h"
#include "base/http_client.h"
#include "platform/network_paths.h"
#include "platform/subscription.h"

namespace quill {

class NetworkSession {
 public:
  static constexpr std::chrono::seconds kResourceTimeout{300};

  struct Options {
    base::HttpClient* http = nullptr;                 // required
    std::shared_ptr<platform::NetworkPaths> network;  // null: never waits
    // The idle time-out of a request that has none of its own.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
  };

  // A started request. Copies share state. Thread-safe.
  class Task {
   public:
    Task() = default;
    // Ends the request, waiting or under way; its completion then reports
    // `cancelled` (unless it already ran).
    void cancel() const;
    bool valid() const { return call_ != nullptr; }

    struct Call;
    explicit Task(std::shared_ptr<Call> call) : call_(std::move(call)) {}

   private:
    std::shared_ptr<Call> call_;
  };

  explicit NetworkSession(Options options);
  ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  Task start(base::HttpRequest request, base::Executor& executor, base::HttpCompletion completion);

  // How many requests wait for the network now.
  std::size_t waitingCount() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::chrono::milliseconds requestTimeout_;
  platform::Subscription watch_;
};

}  // namespace quill
