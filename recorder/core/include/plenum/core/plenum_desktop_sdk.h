#pragma once
// PlenumDesktopSdk: the recorder's central object, created by the host's
// "init" from its configuration. It sets up telemetry, is the one road by
// which every component reports an event to the host (sendEvent), and takes
// the host's recording commands.
//
// This is the object's first stage: creation, events, telemetry logging and
// the command entry points. It has no meeting detectors yet, so no window can
// be recorded: startRecording always fails with the "no provider" error after
// stopping nothing. Host operations are virtual so tests can stand in for it.
//
// Thread-safe. sendEvent may be called from any thread; it delivers the event
// to every registered callback, in order, on the callback queue
// ("PlenumDesktopSdk.callbackQueue") and returns when they all have run. A
// callback must not call sendEvent.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/executor.h"
#include "plenum/core/plenum_desktop_sdk_config.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/core/realtime_endpoint.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class TelemetrySetup;

class PlenumDesktopSdk {
 public:
  using EventCallback = std::function<void(const PlenumSdkEvent&)>;

  struct Dependencies {
    std::shared_ptr<LogContext> logContext;
    TelemetrySetup* telemetry = nullptr;  // may be null: no remote telemetry
    // The serial queue that delivers events; best on a thread of its own.
    std::shared_ptr<base::Executor> callbackQueue;
  };

  PlenumDesktopSdk(const PlenumDesktopSdkConfig& config, Dependencies dependencies);
  virtual ~PlenumDesktopSdk();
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
  // Throws DesktopSdkError when no detector takes the window.
  virtual void startRecording(const std::string& windowId, const std::string& uploadToken,
                              const std::vector<RealtimeEndpoint>& realtimeEndpoints);
  virtual void pauseRecording(const std::string& windowId);
  virtual void resumeRecording(const std::string& windowId);
  virtual void stopRecording(const std::string& windowId);
  virtual void uploadRecording(const std::string& windowId);
  // Logs the message at "debug", "info", "warning" or "error"; any other
  // level logs "Unrecognized log level: <message>" at ERROR.
  virtual void telemetryLog(const std::string& message, const std::string& level);

  virtual void sendEvent(const PlenumSdkEvent& event);

 private:
  PlenumDesktopSdkConfig config_;
  Dependencies dependencies_;
  PlenumLogger logger_;
  std::mutex callbacksMutex_;
  std::vector<EventCallback> callbacks_;
};

}  // namespace plenum
