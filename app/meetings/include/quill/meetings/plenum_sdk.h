#pragma once
// PlenumSDK: the application's one entry to meeting recording. It owns the
// current run of the recorder process (PlenumProcess), starts it and sends
// it "init" with the recording provider's API address, offers the
// operations the meeting state machine needs, hands every event of the
// recorder to its owner decoded (PlenumEvent), and restarts the recorder
// one second after an unexpected exit, at most five times in its life;
// after that, or when a restart fails, the owner receives `shutdown` once.
//
// Threads: every operation may be called from any thread; it runs on the
// work executor and its completion is posted to the main queue (not once the
// facade is gone, nor after shutdown() for commands it cut off). onEvent is
// called on the main queue, in the order the events were read from one pipe.
// Exits of the recorder are handled on its reaper thread. Only the exit of
// the current run counts: after a stop, or after a start that failed (which
// ends its child), that child's exit is ignored. Callbacks hold the facade
// weakly; dropping it ends its pending restart.
//
// Before the main queue, the work executor or the console go away, the
// owner calls shutdown(): from then on nothing of the facade runs on another
// thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/executor.h"
#include "quill/meetings/meeting_sdk.h"
#include "quill/meetings/plenum_event.h"
#include "quill/meetings/plenum_process.h"
#include "quill/meetings/plenum_process_error.h"

namespace quill {

class Console;

class PlenumSDK final : public MeetingSDK, public std::enable_shared_from_this<PlenumSDK> {
 public:
  struct Dependencies {
    // Runs onEvent and every completion; the application's main queue.
    base::Executor* mainQueue = nullptr;
    // Runs the operations and the restart delay; the general executor.
    base::Executor* workQueue = nullptr;
    Console* console = nullptr;
    // The application's private runtime directory.
    std::filesystem::path runtimeDir;
    // The recorder executable; found in the installation when absent.
    std::optional<std::filesystem::path> executable;
    // The environment the recorder inherits; this process's when absent.
    std::optional<PlenumProcess::EnvironmentMap> environment;
    // Prints the recorder's log text; PlenumProcess::isVerbose() when absent.
    std::optional<bool> verbose;
  };

  using ReplyHandler = std::function<void(PlenumResult<PlenumProcess::Reply>)>;

  static constexpr int kRestartBudget = 5;
  static constexpr auto kRestartDelay = std::chrono::seconds(1);
  static constexpr auto kShutdownAnswerTimeout = std::chrono::seconds(5);
  static constexpr const char* kSdkVersion = "2.0.28";

  // Whether this machine can record meetings at all; computed once.
  static bool isSupported();

  // Nothing when meeting recording is not supported here or no recorder
  // executable is found. Starts nothing.
  static std::shared_ptr<PlenumSDK> create(std::string apiURL, Dependencies dependencies);
  ~PlenumSDK() override;
  PlenumSDK(const PlenumSDK&) = delete;
  PlenumSDK& operator=(const PlenumSDK&) = delete;

  void setOnEvent(std::function<void(const PlenumEvent&)> onEvent) override;

  // Starts the recorder and sends "init"; succeeds at once while a recorder
  // is present. After a failure nothing is left running, so a later start
  // tries afresh.
  void start(StatusHandler done) override;
  // Sends "shutdown" (its answer or failure is awaited and ignored), then
  // ends the child (SIGTERM) and forgets it. Cancels a pending restart. The
  // child is ended even when it has stopped reading or never answers: the
  // command is not written when the pipe cannot take it at once, and the
  // answer is awaited for kShutdownAnswerTimeout at most.
  void stop(std::function<void()> done) override;
  // The window id of the desktop-audio window.
  void prepareDesktopAudioRecording(WindowIdHandler done) override;
  void startRecording(const std::string& windowId, const std::string& uploadToken, StatusHandler done) override;
  void stopRecording(const std::string& windowId, StatusHandler done) override;
  // Sends `command` with params {"config": <compact JSON text of config>}.
  void sendConfigCommand(const std::string& command, const nlohmann::json& config, ReplyHandler done);

  // The end of the facade: kills every recorder of it that still runs (stop
  // first for an orderly end), cancels a pending restart, refuses later
  // starts, and waits until no recorder thread runs any of its callbacks.
  // Blocks; never call it from a completion or onEvent.
  void shutdown() override;

  const std::string& apiURL() const { return apiURL_; }
  const std::filesystem::path& executable() const { return executable_; }

 private:
  // The facade's recorder processes that still exist.
  class ProcessTracker;

  PlenumSDK(std::string apiURL, std::filesystem::path executable, Dependencies dependencies);

  // The operations, run on the work executor; `done` is called inline on
  // whichever thread settles the operation.
  void startNow(StatusHandler done);
  void stopNow(std::function<void()> done);
  void sendConfigCommandNow(const std::string& command, const nlohmann::json& config, ReplyHandler done);
  std::shared_ptr<PlenumProcess> runningProcess() const;

  // Forgets run `generation` when it is still the current one and ends its child.
  void abandon(std::uint64_t generation);
  void handleIncoming(const PlenumIncoming& incoming);
  void handleExit(std::uint64_t generation, int exitCode);
  // Starts the recorder again after the exit with `exitCode`; a failure ends
  // the series with `shutdown`.
  base::Task restartTask(int exitCode);
  void deliver(PlenumEvent event);
  template <class Result>
  std::function<void(Result)> onMainQueue(std::function<void(Result)> done);
  void print(const std::string& line) const;

  const std::string apiURL_;
  const std::filesystem::path executable_;
  const Dependencies dependencies_;

  mutable std::mutex mutex_;
  std::shared_ptr<PlenumProcess> process_;
  // Numbers the runs, so that an exit is matched to the run it belongs to.
  std::uint64_t generation_ = 0;
  int restartsRemaining_ = kRestartBudget;
  bool isStopping_ = false;
  bool isShutDown_ = false;
  base::ScopedTask restart_;
  const std::shared_ptr<ProcessTracker> tracker_;
  std::function<void(const PlenumEvent&)> onEvent_;
};

}  // namespace quill
