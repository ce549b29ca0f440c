#pragma once
// UploadSession: the one network session of the server dictation and the
// post pipeline (note, message, article). Requests go out through the HTTP
// client; what the session adds is waiting for the network: a request made
// while the machine has no usable route out (the platform's network path is
// not satisfied) waits for one instead of failing at once, and so does a
// request whose connection could not be made because the route went away
// meanwhile (nothing of it reached the server). A request that waits has a
// resource time-out of 300 s from the moment it began to wait, after which
// it fails with `timedOut`; a request under way is bounded by its idle
// time-out, and one without an idle time-out of its own gets the session's
// 180 s.
//
// Before the network watch has given its first answer, and without a watch,
// requests go out at once. Thread-safe: any thread may start and cancel.
// Every started request completes exactly once, on the executor the caller
// names (which also runs its time-out), never inline.

#include <chrono>
#include <memory>

#include "base/executor.h"
#include "base/http_client.h"
#include "platform/network_paths.h"
#include "platform/subscription.h"

namespace quill {

class UploadSession {
 public:
  static constexpr std::chrono::seconds kRequestTimeout{180};
  static constexpr std::chrono::seconds kResourceTimeout{300};

  struct Options {
    base::HttpClient* http = nullptr;                   // required
    std::shared_ptr<platform::NetworkPaths> network;    // null: never waits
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

  explicit UploadSession(Options options);
  ~UploadSession();  // stops watching; requests under way still complete
  UploadSession(const UploadSession&) = delete;
  UploadSession& operator=(const UploadSession&) = delete;

  Task start(base::HttpRequest request, base::Executor& executor, base::HttpCompletion completion);

  // Whether requests go out now (true until the watch has answered).
  bool online() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  platform::Subscription watch_;
};

}  // namespace quill
