#pragma once
// Evidence about two detection errors of a browser's Meet detector, written
// as "MEETING_PROBE: " log lines: a missed detection (no meeting while the
// browser's microphone is in use) and a premature close (a meeting closed
// while the microphone is still in use). The detector arms a check; after a
// fixed delay the check looks, over accessibility, for a Meet window with
// active call controls and logs which meeting it shows. It changes nothing
// and sends nothing.
//
// Checks run on the probe's queue, one kind pending at a time (a second arm
// of a pending kind is dropped). The detector's operations are called there:
// the detector makes them read its own state through its own strand.
// shutdown() (also from the destructor) cancels pending checks from any
// thread, without waiting on the queue; a check already running finishes.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/executor.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class GoogleMeetProbe : public std::enable_shared_from_this<GoogleMeetProbe> {
 public:
  struct Operations {
    std::function<bool()> microphoneInUse;
    std::function<bool()> browserRunning;
    std::function<bool()> hasDetectedMeeting;
    std::function<UiScrapingService::Wrappers(int pid)> generalWindows;
    std::function<UiScrapingService::Wrappers(int pid)> pipWindows;
  };

  struct Dependencies {
    std::string applicationTitle;
    std::string bundleId;
    std::shared_ptr<base::Executor> queue;  // serial
    const base::Clock* clock = &base::Clock::system();
    std::shared_ptr<LogContext> logContext;
    UiScrapingService* scraping = nullptr;  // outlives the probe
  };

  static constexpr auto kMissedDetectionDelay = std::chrono::seconds(15);
  static constexpr auto kPrematureCloseDelay = std::chrono::seconds(1);

  static std::shared_ptr<GoogleMeetProbe> create(Dependencies dependencies);
  ~GoogleMeetProbe();

  // `reason` (the suppress reason) is the check's context.
  void armMissedDetection(int pid, std::string reason, Operations operations);
  // The expected code comes from the closed meeting's address.
  void armPrematureClose(const std::optional<std::string>& closedUrl, int pid, Operations operations);
  void shutdown();

 private:
  explicit GoogleMeetProbe(Dependencies dependencies);
  enum class Kind { missedDetection, prematureClose };
  void arm(Kind kind, base::Duration delay, int pid, std::string context, std::optional<std::string> expected,
           Operations operations);
  void runCheck(Kind kind, base::SystemTime armedAt, int pid, const std::string& context,
                const std::optional<std::string>& expected, const Operations& operations);
  std::string identity() const;

  Dependencies deps_;
  PlenumLogger logger_;
  std::mutex mutex_;
  base::TaskHandle missed_;
  base::TaskHandle premature_;
  bool stopped_ = false;
};

}  // namespace plenum
