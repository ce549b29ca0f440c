#pragma once
// CommandServer: the recorder's side of the command channel. The host writes
// one JSON object a line on standard input:
//   {"commandId": text, "command": text, "params": object, "writeSequence": integer?}
// Lines are handled one at a time, in order; most commands are answered with
// one response line (HostProtocolWriter). Before the first successful "init"
// only "init" is served, "log" is dropped and everything else is refused with
// "SDK is not initialized!". A line that is not a usable command gets no
// response but, once the SDK object exists, an "error" event {"type":"other"}.
// A handler running longer than the hang threshold (120 s) is logged once as a
// potential hang; it is never interrupted.
//
// Parameters are logged with their secrets redacted. Not thread-safe: one
// thread runs the server.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/executor.h"
#include "base/task_activity.h"
#include "plenum/core/process_control.h"

namespace plenum {

class HostProtocolWriter;
class LineReader;
class PlenumDesktopSdk;
class TelemetryLogRelay;
struct PlenumDesktopSdkConfig;

class CommandServer {
 public:
  using SdkFactory = std::function<std::shared_ptr<PlenumDesktopSdk>(const PlenumDesktopSdkConfig&)>;

  struct Dependencies {
    HostProtocolWriter* writer = nullptr;
    TelemetryLogRelay* relay = nullptr;
    SdkFactory createSdk;
    base::Executor* watchdogTimers = nullptr;  // runs the hang report
    base::Duration hangThreshold = std::chrono::seconds(120);
    ProcessControl process;
    // Writes one line of text to standard output (the line break is added).
    std::function<void(std::string_view)> printLine;
    // The accessibility tree dumps behind "dumpAXTree" (the process name)
    // and "dumpAllApplications"; run on the command thread, unanswered.
    // Unset: the commands do nothing.
    std::function<void(const std::string& processName)> dumpAXTree;
    std::function<void()> dumpAllApplications;
    // Marks the handling of each line, for the process's hang watch; may be null.
    base::TaskActivity* activity = nullptr;
    // Runs as the handling of each line begins, within its mark in
    // `activity` (where the process's development hooks start); may be unset.
    std::function<void()> lineBegun;
  };

  explicit CommandServer(Dependencies dependencies);
  ~CommandServer();

  // Prints the start banner, then handles lines until end of input.
  void run(LineReader& reader);
  // Reads and handles one line. False at end of input, after printing
  // "Exiting normally! Stdin has closed.".
  bool handleNextCommandLine(LineReader& reader);
  // Handles one line (without its terminator).
  void handleLine(std::string_view line);

  std::shared_ptr<PlenumDesktopSdk> sdk() const { return sdk_; }

 private:
  struct Command;
  void dispatch(const Command& command);
  void handleInit(const Command& command);
  void handleStartRecording(const Command& command);
  void handleWindowCommand(const Command& command,
                           void (PlenumDesktopSdk::*operation)(const std::string&));
  template <class Handler>
  auto runWithHangWatchdog(const Command& command, Handler&& handler);
  void reportPotentialHang(const std::string& name, const std::string& commandId);
  void sendErrorEvent(const std::string& message);
  void print(std::string_view line);

  Dependencies deps_;
  std::shared_ptr<PlenumDesktopSdk> sdk_;
};

}  // namespace plenum
