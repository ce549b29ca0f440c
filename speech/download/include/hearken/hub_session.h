#pragma once
// HubSession: what every request of the model download layer shares: the
// HTTP client, the executor that times retry delays, the "DownloadUtils"
// logger, the registry addresses and proxy, the access token, and the
// offline switch. Requests are sent and awaited on the caller's thread (a
// background queue, never the main thread). Thread-safe.
//
// The access token (HF_TOKEN, else HUGGING_FACE_HUB_TOKEN, else
// HUGGINGFACEHUB_API_TOKEN) is sent as "Authorization: Bearer <token>" only
// over https (or to a loopback address) and, through the HTTP client, never
// to another host after a redirect.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"
#include "base/http_client.h"
#include "hearken/app_logger.h"
#include "hearken/cancellation.h"
#include "hearken/download_types.h"
#include "hearken/environment.h"
#include "hearken/model_registry.h"
#include "hearken/system_info.h"
#include "platform/model_runtime.h"

namespace platform {
class SystemLog;
}

namespace hearken {

// What the download layer runs on. `http` and `timers` are required: the
// constructor throws std::invalid_argument when either is missing. `timers`
// times the waits between retries and must run its delayed tasks on its own
// (a SerialQueue or the ThreadPool in a program; a ManualScheduler only in
// tests that move virtual time themselves). Without `log` nothing is logged;
// without `runtime` the model runtime reports itself unavailable.
//
// A program wires it like this (`platform` being its platform::Platform,
// `runtime` its model runtime):
//   hearken::ModelHub hub(hearken::HubServices(std::make_shared<base::HttpClient>(),
//                                              std::make_shared<base::SerialQueue>("hearken.download"),
//                                              platform.systemLog, runtime));
struct HubServices {
  HubServices(std::shared_ptr<base::HttpClient> http, std::shared_ptr<base::Executor> timers,
              std::shared_ptr<platform::SystemLog> log = nullptr,
              std::shared_ptr<platform::ModelRuntime> runtime = nullptr,
              Environment environment = processEnvironment());

  std::shared_ptr<base::HttpClient> http;      // never null
  std::shared_ptr<base::Executor> timers;      // never null
  std::shared_ptr<platform::SystemLog> log;
  std::shared_ptr<platform::ModelRuntime> runtime;
  Environment environment;
};

class HubSession {
 public:
  explicit HubSession(HubServices services);

  const AppLogger& logger() const { return logger_; }
  AppLogger makeLogger(std::string category) const;
  ModelRegistry& registry() { return registry_; }
  const ModelRegistry& registry() const { return registry_; }
  platform::ModelRuntime& runtime() const { return *services_.runtime; }
  SystemInfoReporter& reporter() { return reporter_; }

  // Off at start; every network operation refuses to start while it is on.
  bool offlineMode() const { return offline_.load(); }
  void setOfflineMode(bool offline) { offline_.store(offline); }

  std::optional<std::string> authToken() const;

  // A GET for `url` as every request of the layer is built: idle time-out
  // 1800 s, the bearer token where it may go, the session's proxy.
  base::HttpRequest makeRequest(const std::string& url,
                                const std::optional<SessionConfiguration>& configuration = std::nullopt) const;

  // Sends and waits. A transport failure is thrown as a DomainError of the
  // "URLError" domain; cancelling `token` cancels the transfer and throws
  // CancellationError.
  base::HttpResponse send(base::HttpRequest request, const CancellationToken& token) const;

  // Waits `seconds` through the timer executor; throws CancellationError at
  // once when `token` is cancelled.
  void sleep(double seconds, const CancellationToken& token) const;

 private:
  HubServices services_;
  AppLogger logger_;
  ModelRegistry registry_;
  SystemInfoReporter reporter_;
  std::atomic<bool> offline_{false};
};

// Maps a transport failure onto the "URLError" domain.
class DomainError;
DomainError transportError(const base::HttpError& error);

// Sends `request` through `http` (its completion on `executor`) and waits.
// A transport failure is thrown as transportError; cancelling `token`
// cancels the transfer and throws CancellationError.
base::HttpResponse sendCancellable(base::HttpClient& http, base::Executor& executor, base::HttpRequest request,
                                   const CancellationToken& token);

}  // namespace hearken
