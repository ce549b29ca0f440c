#pragma once
// DesktopSdkFeaturePoller: asks the provider every 600 s (the first time 5
// to 30 s after start, scaled by the development speed factor) which
// features are on for this machine, with a POST
// of {"client_uuid": …} to <apiUrl>/api/v2/_internal/desktop-sdk-upload/features/.
// A reply's "profiling" address gets a CPU profile, its "profiling_memory"
// address a memory-profiling update. Addresses are used only when they lie on
// the provider's own host over https (http only to a loopback host); others
// are refused with a warning.
//
// Polls run on the poller's serial queue and never overlap; an answer is
// awaited at most 30 s. Every failure of a poll is a log line (category
// "DesktopSdkFeaturePoller"). Thread-safe; polling ends when the poller goes.

#include <memory>
#include <optional>
#include <string>

#include "base/executor.h"
#include "base/http_client.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class DesktopSdkSampler;

class DesktopSdkFeaturePoller final : public Startable,
                                      public std::enable_shared_from_this<DesktopSdkFeaturePoller> {
 public:
  static constexpr const char* kFeaturesPath = "/api/v2/_internal/desktop-sdk-upload/features/";
  static constexpr auto kInterval = std::chrono::seconds(600);
  static constexpr auto kAnswerTimeout = std::chrono::seconds(30);

  struct Dependencies {
    std::string apiUrl;
    std::optional<std::string> clientUuid;
    std::shared_ptr<base::HttpClient> http;
    std::shared_ptr<base::Executor> queue;  // serial ("DesktopSdkFeaturePollerQueue")
    std::shared_ptr<DesktopSdkSampler> sampler;
    std::shared_ptr<LogContext> logContext;
    // Test or smoke-test mode: start() polls nothing.
    bool disabled = false;
    // The first poll's delay; empty: uniformly random between 5 and 30 s.
    std::function<base::Duration()> firstDelay;
  };

  // Nothing (after a warning) without a client id.
  static std::shared_ptr<DesktopSdkFeaturePoller> create(Dependencies dependencies);
  ~DesktopSdkFeaturePoller() override;

  // True when TEST_MODE, PLENUM_SMOKETEST or PLENUM_SMOKETEST_OUTPUT_FORMAT is set.
  static bool disabledByEnvironment();

  void start() override;
  void stop();

 private:
  explicit DesktopSdkFeaturePoller(Dependencies dependencies);
  void tick();
  void poll();
  void answered(const base::HttpResult& result);
  void act(const nlohmann::json& features);
  void finish();
  std::string clientUuid() const { return *deps_.clientUuid; }

  Dependencies deps_;
  PlenumLogger logger_;
  // On the queue.
  base::TaskHandle timer_;
  bool isRunning_ = false;
  base::HttpTask fetch_;
  base::TaskHandle fetchTimeout_;
};

}  // namespace plenum
