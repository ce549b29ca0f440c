#pragma once
// BundleProcessWatcher: follows one application (by its application id) for
// a meeting detector: whether it runs, which process is its main one, when
// one starts and when it ends. It picks one running process as the current
// one (the frontmost, else the one launched last), reports it, watches that
// exact process for its exit and reports that once. A helper process (one
// whose parent belongs to the same application) never counts. It does not
// look for another instance when the current one ends: the next launch of
// the application becomes current.
//
// The check that no process is current and making the launched one current
// happen in one step, so two launches never both become current. The
// history of current process ids keeps the latest kMaxHistory entries.
// Callbacks run on the creator's queue, in order. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "platform/processes.h"
#include "platform/subscription.h"
#include "plenum/capture/application_program.h"
#include "plenum/capture/capture_environment.h"

namespace plenum {

class BundleProcessWatcher : public std::enable_shared_from_this<BundleProcessWatcher> {
 public:
  static constexpr std::size_t kMaxHistory = 256;

  // Called with the process id, its name and its executable's path.
  using StartedHandler =
      std::function<void(int pid, std::optional<std::string> name, std::optional<std::string> executable)>;
  using TerminatedHandler = std::function<void(int pid)>;

  // `programFolders`: when given, only a process whose executable lies in
  // one of these folders (each ends in '/') belongs to the application.
  static std::shared_ptr<BundleProcessWatcher> create(const CaptureEnvironment& environment, std::string bundleID,
                                                      std::shared_ptr<base::Executor> callbackQueue,
                                                      std::vector<std::string> programFolders = {});
  ~BundleProcessWatcher();

  // Installed before start().
  void onStarted(StartedHandler handler);
  void onTerminated(TerminatedHandler handler);

  bool isOnline() const;
  std::optional<int> getPID() const;
  // Every process id that became current, oldest first (the latest
  // kMaxHistory of them).
  std::vector<int> getPIDHistorySnapshot() const;

  // Watches launches and exits and makes a running instance current; a
  // second call does nothing.
  void start();
  // Stops watching and forgets the current process without reporting it;
  // the history stays and start() may be called again.
  void stop();

  bool matchesBundle(const platform::ProcessInfo& process) const;

 private:
  BundleProcessWatcher(const CaptureEnvironment& environment, std::string bundleID,
                       std::shared_ptr<base::Executor> callbackQueue, std::vector<std::string> programFolders);
  std::optional<platform::ProcessInfo> findRunningApp() const;
  void handleLaunched(const platform::ProcessInfo& process);
  // Makes the process current unless one is already.
  void handleStarted(const platform::ProcessInfo& process);
  void handleTerminated(int pid);

  const CaptureEnvironment environment_;
  const ApplicationProgram program_;
  const std::shared_ptr<base::Executor> callbackQueue_;
  StartedHandler startedHandler_;
  TerminatedHandler terminatedHandler_;

  mutable std::mutex stateLock_;
  std::optional<platform::Subscription> observer_;
  platform::Subscription pidSource_;
  std::optional<platform::ProcessInfo> currentApp_;
  std::vector<int> mainPIDHistory_;
};

}  // namespace plenum
