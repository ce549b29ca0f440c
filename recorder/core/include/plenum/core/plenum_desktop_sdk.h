#pragma once
// PlenumDesktopSdk: the recorder's central object, created by the host's
// "init" from its configuration. It sets up telemetry, is the one road by
// which every component reports an event to the host (sendEvent), and takes
// the host's recording commands.
//
// Creation boots the core recording library (its events reach this object
// from the boot on) and makes the detectors; finishInitialize checks the
// permissions and starts detection. The recording commands reach the
// detectors in fixed orders (see the .cc); a start first stops every
// recording in progress and checks the permissions. Host operations are
// virtual so tests can stand in for it.
//
// Thread-safe. sendEvent may be called from any thread; it delivers the event
// to every registered callback, in order, on the callback queue
// ("PlenumDesktopSdk.callbackQueue") and returns when they all have run.
// Events sent before the first callback is registered are kept (up to 256)
// and delivered to it first. A callback that sends an event is refused with
// a log line (it would wait on its own queue).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/executor.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/meeting_detector.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/logging/plenum_logger.h"

namespace platform {
class SystemSleep;
class NetworkPaths;
}  // namespace platform

namespace plenum {

class TelemetrySetup;
class SystemConditionWatch;
class DiagnosticEventLogger;
class CoreLibrary;
class PermissionsService;

class PlenumDesktopSdk : public EventSink {
 public:
  using EventCallback = std::function<void(const PlenumSdkEvent&)>;

  struct Dependencies {
    std::shared_ptr<LogContext> logContext;
    TelemetrySetup* telemetry = nullptr;  // may be null: no remote telemetry
    // The serial queue that delivers events; best on a thread of its own.
    std::shared_ptr<base::Executor> callbackQueue;
    CoreLibrary* coreLibrary = nullptr;  // null: no core library to boot
    DetectorFactory detectors;           // empty: no detectors
    // Made once the object exists (it reports through it); null: nothing is granted.
    std::function<std::shared_ptr<PermissionsService>(EventSink&)> createPermissions;
    // Runs the permission requests and their waits (concurrent).
    base::Executor* permissionQueue = nullptr;
    // Called first by every start: lets the shared audio buffer pool log one
    // oversized allocation again (AudioPCMBufferPool::resetOversizedAllocationLog).
    std::function<void()> resetAudioBufferPoolLog;
    // Sleep and network watches (null: not watched), and the serial queue
    // of the network watch's updates, timers and stops.
    std::shared_ptr<platform::SystemSleep> systemSleep;
    std::shared_ptr<platform::NetworkPaths> networkPaths;
    std::shared_ptr<base::Executor> networkMonitorQueue;
    // Makes the feature poller (null: none), started by finishInitialize.
    std::function<std::shared_ptr<Startable>(const PlenumDesktopSdkConfig&)> createFeaturePoller;
    // Makes the diagnostic event logger (null: none), started by finishInitialize.
    std::function<std::shared_ptr<DiagnosticEventLogger>()> createDiagnosticEventLogger;
    // The network watch's 5 s and 120 s delays (see SystemConditionWatch).
    base::Duration networkStatusDelay = std::chrono::seconds(5);
    base::Duration networkDisconnectStopDelay = std::chrono::seconds(120);
  };

  PlenumDesktopSdk(const PlenumDesktopSdkConfig& config, Dependencies dependencies);
  ~PlenumDesktopSdk() override;
  PlenumDesktopSdk(const PlenumDesktopSdk&) = delete;
  PlenumDesktopSdk& operator=(const PlenumDesktopSdk&) = delete;

  const PlenumDesktopSdkConfig& config() const { return config_; }
  const PlenumLogger& logger() const { return logger_; }

  // Host operations, called on the command server's thread.
  virtual void registerEventCallback(EventCallback callback);
  virtual void finishInitialize();
  // The window id of a whole-desktop recording the host may then start.
  virtual std::string prepareDesktopAudioRecording();
  // "accessibility", "screen-capture", "microphone", "system-audio" or
  // "full-disk-access"; other names do nothing.
  virtual void requestPermission(const std::string& permission);
  // Throws DesktopSdkError when a permission is missing or no detector takes
  // the window, and passes on a detector's error (after stopping the
  // detectors that had taken the window).
  virtual void startRecording(const std::string& windowId, const std::string& uploadToken,
                              const std::vector<RealtimeEndpoint>& realtimeEndpoints);
  virtual void pauseRecording(const std::string& windowId);
  virtual void resumeRecording(const std::string& windowId);
  virtual void stopRecording(const std::string& windowId);
  virtual void uploadRecording(const std::string& windowId);
  // Logs the message at "debug", "info", "warning" or "error"; any other
  // level logs "Unrecognized log level: <message>" at ERROR.
  virtual void telemetryLog(std::string_view message, std::string_view level);

  void sendEvent(const PlenumSdkEvent& event) override;

  // Tells every detector that system-audio capture is allowed.
  void setSystemAudioPermFlag();
  bool coreLibraryBooted() const { return booted_; }
  // True for less than a second after the machine announced its sleep.
  bool isEnteringSleep() const;
  // Where in-meeting recorders install their uploaders; may be null.
  const std::shared_ptr<DiagnosticEventLogger>& diagnosticEventLogger() const { return diagnosticEventLogger_; }

 private:
  // The detectors in the orders of each operation.
  std::vector<MeetingDetector*> stoppingOrder() const;
  std::vector<std::pair<const char*, MeetingDetector*>> offeringOrder() const;
  // Requests the permission; `then` runs once it is granted.
  void acquire(const std::string& permission, std::function<void()> then);
  void acquireInTurn(std::vector<std::string> names, std::size_t index);
  void deliver(const PlenumSdkEvent& event);

  PlenumDesktopSdkConfig config_;
  Dependencies dependencies_;
  PlenumLogger logger_;
  bool booted_ = false;
  Detectors detectors_;
  std::shared_ptr<Startable> zoomWebChromium_;
  std::shared_ptr<Startable> zoomInstall_;
  std::shared_ptr<PermissionsService> permissions_;
  std::shared_ptr<SystemConditionWatch> watch_;
  std::shared_ptr<Startable> featurePoller_;
  std::shared_ptr<DiagnosticEventLogger> diagnosticEventLogger_;

  std::mutex callbacksMutex_;
  std::vector<EventCallback> callbacks_;
  std::vector<PlenumSdkEvent> undelivered_;  // sent before the first callback
};

}  // namespace plenum
