#pragma once
// CaptureLogObserver: a live picture of screen capture on the machine built
// from a system log alone: which content filters of the capture daemon
// exist (a window or a display being captured), which windows a toolkit is
// sharing, and which capture power assertions are held by which process.
// A log runner reads the log once over the past hour (the bootstrap) and
// then as a live stream; every line goes through CaptureLogParser and every
// event updates the state. A stream that exits is restarted a second later;
// six exits in a row without output degrade the observer, which keeps
// answering from what it knew.
//
// This desktop has no such log, and plenumhost makes no observer: the
// in-meeting recorders' screen-share trackers take it as an optional
// source and go without it there. Without a runner (or in test mode) an
// observer stays inert (every query answers from empty state). The state,
// its queries and the stream's restart rule are kept for a desktop that has
// such a log, and for tests.
//
// Queries run under a shared lock (several at once); every change under an
// exclusive one. Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/executor.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/screenshare/capture_log_parser.h"

namespace plenum {

struct ReplaydFilter {
  enum class Kind { window, display };
  std::string selfPtr;
  Kind kind = Kind::window;
  std::string hexId;
  bool shareAll = false;  // displays only
  bool operator==(const ReplaydFilter&) const = default;
};

struct AppKitShare {
  std::int64_t pid = 0;
  std::string windowNumberHex;
  std::string windowClass;
  bool operator==(const AppKitShare&) const = default;
};

struct PowerdAssertion {
  std::int64_t pid = 0;
  std::string assertionId;
  std::string name;
  bool operator==(const PowerdAssertion&) const = default;
};

class CaptureLogObserver : public std::enable_shared_from_this<CaptureLogObserver> {
 public:
  // Runs the log tool with the arguments, handing each chunk of its output
  // as it comes, and returns when the tool has exited; false when it could
  // not be started.
  using LogRunner = std::function<bool(const std::vector<std::string>& arguments,
                                       const std::function<void(std::string_view chunk)>& output)>;

  static constexpr int kMaxRestartAttempts = 5;

  static std::shared_ptr<CaptureLogObserver> create(const CaptureEnvironment& environment, LogRunner runner,
                                                    bool testMode);

  // Starts reading once (returns at once); later calls only log.
  void startIfNeeded();

  // A window of process `forPid` that is being captured.
  std::optional<std::uint32_t> aliveWindowFilter(std::int64_t forPid, const std::set<std::uint32_t>& excludingWindowIds);
  // A window of any process but `excludingPid` that is being captured.
  std::optional<std::uint32_t> aliveSharedWindow(std::int64_t excludingPid,
                                                 const std::set<std::uint32_t>& excludingWindowIds);
  // How many live window filters capture this window.
  std::int64_t aliveWindowFilterCount(std::uint32_t windowId);
  // A display that is being captured whole.
  std::optional<std::uint32_t> aliveSharedDisplay();
  // Whether process `forPid` holds a tab-share assertion.
  bool tabShareActive(std::int64_t forPid, const std::set<std::uint32_t>& excludingWindowIds);

  // Applies one event (what reading the log does for every line).
  void ingest(const CaptureLogEvent& event);
  bool degraded() const;

 private:
  CaptureLogObserver(const CaptureEnvironment& environment, LogRunner runner, bool testMode);
  void start();
  void runBootstrap();
  void launchStream();
  void streamChunk(std::string_view chunk, std::int64_t& lines, std::int64_t& events,
                   std::chrono::steady_clock::time_point& heartbeat);
  void restartStream();
  std::optional<std::uint32_t> windowCandidate(const std::function<bool(std::int64_t)>& pidTest,
                                               const std::set<std::uint32_t>& excluding) const;
  std::string stateDescription() const;

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const LogRunner runner_;
  const bool testMode_;
  const std::shared_ptr<base::Executor> queue_;

  mutable std::shared_mutex lock_;
  std::map<std::string, ReplaydFilter> replaydFilters_;
  std::map<std::string, AppKitShare> appkitShares_;
  std::map<std::string, PowerdAssertion> powerdHeld_;
  bool started_ = false;
  bool degraded_ = false;
  int restartAttempts_ = 0;
};

}  // namespace plenum
