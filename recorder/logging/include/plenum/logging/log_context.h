#pragma once
// LogContext: where the recorder's log lines go and the process-wide values
// that every line carries. The process entry builds one and hands it to every
// component (tests build their own with a memory system log and virtual
// time). Thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "plenum/utils/atomic_counter.h"

namespace platform {
class SystemLog;
}

namespace plenum {

class TelemetryLogger;
class RecordingLogDebugFileSink;

using LogAttributes = std::map<std::string, std::string>;

class LogContext {
 public:
  // `systemLog` and `fileSink` may be null (their lines are then dropped).
  LogContext(std::shared_ptr<platform::SystemLog> systemLog,
             std::shared_ptr<RecordingLogDebugFileSink> fileSink,
             const base::Clock& clock = base::Clock::system());

  platform::SystemLog* systemLog() const { return systemLog_.get(); }
  RecordingLogDebugFileSink* fileSink() const { return fileSink_.get(); }
  const base::Clock& clock() const { return clock_; }

  // The number of recordings in progress ("active_recordings").
  AtomicCounter& activeRecordings() { return activeRecordings_; }

  // The remote telemetry logger; installed once, later calls are ignored.
  // Returns whether this call installed it.
  bool installTelemetryLogger(std::shared_ptr<TelemetryLogger> logger);
  std::shared_ptr<TelemetryLogger> telemetryLogger() const;

  // The start of the latest recording ("recording_elapsed" counts from it).
  void setRecordingStartTime();
  std::optional<base::SystemTime> recordingStartTime() const;

  // The SDK version of the host's configuration ("sdk_version").
  void setSdkVersionTag(std::optional<std::string> version);
  std::optional<std::string> sdkVersionTag() const;

 private:
  const std::shared_ptr<platform::SystemLog> systemLog_;
  const std::shared_ptr<RecordingLogDebugFileSink> fileSink_;
  const base::Clock& clock_;
  AtomicCounter activeRecordings_;

  mutable std::mutex mutex_;
  std::shared_ptr<TelemetryLogger> telemetry_;
  std::optional<base::SystemTime> recordingStart_;
  std::optional<std::string> sdkVersion_;
};

}  // namespace plenum
