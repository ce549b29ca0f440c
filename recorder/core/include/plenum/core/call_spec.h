#pragma once
// CallSpecBuilder: fetches the recording configuration that belongs to an
// upload token from the recording provider's API and turns it into the call
// spec handed to the core recording library (on_call_init): what to
// produce, where local files go, and which realtime events reach which
// endpoint. Three inspectors read a finished call setup.
//
// The token travels only over https (or plain http to a loopback host, for
// tests) to the configured API address; it, the transcriber credentials and
// the endpoint addresses never reach a log line. The recording folder is in
// the private runtime directory; a window id holding "/" or ".." is refused.
//
// callSpec blocks its thread for the whole fetch: up to three attempts of at
// most 10 s each, 3 s apart (scaled by the test speed factor); the waits run
// on the injected timer executor, so tests drive them in virtual time.
// Thread-safe (const).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/executor.h"
#include "base/os_error.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/logging/plenum_logger.h"

namespace base {
class HttpClient;
}

namespace plenum {

inline constexpr std::string_view kRecordingConfigPath = "/api/v2/_internal/desktop-sdk-upload/extra_config/";
inline constexpr std::string_view kZeroId = "00000000-0000-0000-0000-000000000000";

class CallSpecBuilder {
 public:
  struct Dependencies {
    std::shared_ptr<base::HttpClient> http;
    base::Executor* timers = nullptr;  // the per-attempt time-out and the pause between attempts
    std::shared_ptr<LogContext> logContext;
    // Reads an environment variable (the process's environment when absent).
    std::function<std::optional<std::string>(const std::string&)> environment;
    // The folder that holds recordings (the private runtime directory's
    // "recordings" folder when absent).
    std::function<base::OsResult<std::filesystem::path>()> recordingsDirectory;
  };

  CallSpecBuilder(PlenumDesktopSdkConfig config, Dependencies dependencies);

  // Throws DesktopSdkError: "invalid upload token" for every failed fetch
  // but the time-out ("timed out while retrieving recording configuration
  // from the Plenum API"), and for a refused address, window id or folder.
  nlohmann::json callSpec(const std::string& windowId, const std::string& uploadToken,
                          const std::vector<RealtimeEndpoint>& realtimeEndpoints, const std::string& platform) const;

  // True when the call setup asks for mixed video or for separate video
  // frames on any of its endpoints (the fetched ones and those of its
  // "recording_config").
  bool doesCallSpecUseVideo(const nlohmann::json& callSpec) const;
  static bool doesCallSpecIndicateHighResVideo(const nlohmann::json& callSpec);
  static std::optional<std::string> getChatMessage(const nlohmann::json& callSpec);

  // A copy fit for a log line: secrets and endpoint addresses redacted.
  static nlohmann::json loggable(const nlohmann::json& value);

 private:
  nlohmann::json fetch(const std::string& url, const std::string& uploadToken) const;
  nlohmann::json fetchOnce(const std::string& url, const std::string& uploadToken) const;
  std::optional<std::string> env(const std::string& name) const;
  std::string recordingPath() const;

  PlenumDesktopSdkConfig config_;
  Dependencies deps_;
  PlenumLogger logger_;
};

// The endpoint as a call-spec object with only the events in `enabled`.
nlohmann::json endpointObject(const RealtimeEndpoint& endpoint, const std::vector<std::string>& enabled);

// True for https addresses and for http addresses of a loopback host.
bool isSecureOrLoopbackAddress(const std::string& url);
// The address's scheme is http or https and it names a host.
bool isHttpAddress(const std::string& url);

}  // namespace plenum
