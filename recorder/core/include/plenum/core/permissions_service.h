#pragma once
// PermissionsService: the five privacy permissions a recording needs, as the
// SDK object reads and requests them. One flag per permission; the status
// check, the requests and the waits report "permission-status" events (and,
// once accessibility, screen capture and microphone are all granted,
// "permissions-granted") through the event sink. Thread-safe.

#include <functional>
#include <optional>
#include <string_view>

namespace plenum {

enum class SdkPermission { accessibility, screenCapture, microphone, systemAudio, fullDiskAccess };

// "accessibility", "screen-capture", "microphone", "system-audio", "full-disk-access".
std::string_view toString(SdkPermission permission);
std::optional<SdkPermission> sdkPermissionFromString(std::string_view name);

class PermissionsService {
 public:
  virtual ~PermissionsService() = default;
  // Reads every permission's state once and reports it.
  virtual void checkAllPermissions() = 0;
  virtual bool isGranted(SdkPermission permission) const = 0;
  // Requests the permission, then waits until it is granted and calls
  // `granted` (on any thread; at once when the flag is already set). The
  // wait never blocks the caller, and a permission has at most one wait:
  // a second acquire while one runs joins it.
  virtual void acquire(SdkPermission permission, std::function<void()> granted = {}) = 0;
  // Before a recording: a permission granted earlier is checked again, since
  // the user may have withdrawn it. False when it is not (or no longer) granted.
  virtual bool recheck(SdkPermission permission) { return isGranted(permission); }
  // Cancels the waits; no callback runs once it returns.
  virtual void shutdown() {}
};

}  // namespace plenum

namespace platform {
class Permissions;
}

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/executor.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class EventSink;

// The desktop's permissions as the platform layer probes them: accessibility
// (the accessibility bus switched on), screen capture (the display is
// reachable), microphone and system audio (an input, and the monitor of an
// output, of the sound server). Full-disk access has no counterpart on this
// platform and is always granted. A wait probes again every poll interval
// on `waits`.
class PlatformPermissionsService final : public PermissionsService,
                                         public std::enable_shared_from_this<PlatformPermissionsService> {
 public:
  struct Dependencies {
    std::shared_ptr<platform::Permissions> permissions;  // null: nothing but full-disk access is granted
    EventSink* events = nullptr;
    std::shared_ptr<LogContext> logContext;
    std::shared_ptr<base::Executor> waits;
    base::Duration pollInterval = std::chrono::seconds(1);
  };

  static std::shared_ptr<PlatformPermissionsService> create(Dependencies dependencies);

  void checkAllPermissions() override;
  bool isGranted(SdkPermission permission) const override;
  void acquire(SdkPermission permission, std::function<void()> granted = {}) override;
  bool recheck(SdkPermission permission) override;
  void shutdown() override;

 private:
  explicit PlatformPermissionsService(Dependencies dependencies);

  struct Wait {
    std::vector<std::function<void()>> waiters;
    base::TaskHandle next;
  };

  bool probe(SdkPermission permission) const;
  void request(SdkPermission permission);
  void answer(SdkPermission permission, bool granted);
  void wait(SdkPermission permission, std::function<void()> granted);
  void poll(SdkPermission permission);
  void sendPermissionStatus(SdkPermission permission, bool granted, const char* status);
  void sendAllGrantedIfComplete();
  std::atomic<bool>& flag(SdkPermission permission) { return flags_[static_cast<std::size_t>(permission)]; }

  Dependencies deps_;
  PlenumLogger logger_;
  std::array<std::atomic<bool>, 5> flags_{};
  std::atomic<bool> sentAllGranted_{false};

  std::mutex mutex_;  // guards waits_ and shutDown_
  std::map<SdkPermission, Wait> waits_;
  bool shutDown_ = false;
  // Held while a finished wait calls its waiters, so shutdown() returns only
  // after they ran (waiters may acquire the next permission: recursive).
  std::recursive_mutex delivery_;
};

}  // namespace plenum
