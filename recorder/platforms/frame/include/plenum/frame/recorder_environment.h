#pragma once
// RecorderEnvironment: what the detectors and in-meeting recorders are built
// from. The process entry fills it once from the platform (the capture
// services, the buffer pool, the HTTP client for the recording
// configuration); the detector factory adds the SDK object's event sink.
// Tests fill it with the simulated desktop and virtual time (the capture
// environment's clock and queue factory serve every piece of the frame).
// A plain value; everything it points to outlives the detectors.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/executor.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/logging/plenum_logger.h"

namespace base {
class HttpClient;
}

namespace platform {
class OutputVolume;
class SyntheticPointer;
}  // namespace platform

namespace plenum {

class ChatSender;
class DiagnosticEventLogger;
class EventSink;
class GlimpseService;

struct RecorderEnvironment {
  // Where events for the host go (the SDK object).
  EventSink* events = nullptr;
  // Capture services, the log context, the clock and the queue factory.
  CaptureEnvironment capture;
  // The recording configuration is fetched with it; its waits run on `timers`.
  std::shared_ptr<base::HttpClient> http;
  base::Executor* timers = nullptr;
  // True while the machine is going to sleep (a poll pass is then skipped);
  // unset: never.
  std::function<bool()> isEnteringSleep;
  // The computer's sound output (muted or at volume zero is silent); null:
  // it cannot be read.
  std::shared_ptr<platform::OutputVolume> outputVolume;
  // The pointer, whose idle time stretches the detectors' poll loops.
  std::shared_ptr<platform::SyntheticPointer> pointer;
  // In test mode, the user's idle time in milliseconds as the test harness
  // reports it ("mouse_idle_ms"), in place of the pointer's; unset outside
  // test mode.
  std::function<std::optional<std::int64_t>()> testMouseIdleMs;
  // The process's diagnostic event log: each recording session installs
  // its uploader there (null: no log).
  std::shared_ptr<DiagnosticEventLogger> diagnosticEvents;
  // The UI recorder library and a new dump file's path for a process name,
  // for the recorders' UI dumps (null or unset: no dumps).
  std::shared_ptr<GlimpseService> glimpse;
  std::function<std::filesystem::path(std::string_view processName)> uiDumpPath;
  // Posts chat messages into meeting applications: the core library's
  // requests through the bridge, the recorders' compliance message
  // (ComplianceMessage). Null: chat messages fail.
  std::shared_ptr<ChatSender> chat;
  // Where compliance messages are sent, each blocking it for up to about a
  // minute; `timers` when null.
  std::shared_ptr<base::Executor> chatQueue;

  PlenumLogger logger(const std::string& category, std::optional<std::string> windowId = std::nullopt) const {
    return capture.logger(category, std::move(windowId));
  }
  std::shared_ptr<base::Executor> queue(const std::string& name) const { return capture.queue(name); }
};

}  // namespace plenum
