#pragma once
// RecordingCommandLines: the texts of a detector's recording commands. Most
// detectors speak the common texts and name their platform in a few of them
// (common()); the Teams web detector names its kind of recording in each
// line instead (ofKind()). Each start refusal logs at ERROR and throws
// DesktopSdkError, whose message the host receives. A regular value.

#include <string>
#include <utility>

#include "plenum/logging/plenum_logger.h"

namespace plenum {

class RecordingCommandLines {
 public:
  // The common texts; `platform` as in "no recording is active for Zoom."
  // and "stopping Zoom recording for <id>...".
  static RecordingCommandLines common(std::string platform);
  // Texts that name the kind of recording: "no Teams web recording is
  // active.", "Skipping Teams web recording <id>", ...
  static RecordingCommandLines ofKind(std::string kind);
  // These texts with "LIFECYCLE: STOP RECORDING | Stopping <recording>
  // recording on <id>" as the stop line, in place of the "stopRecording
  // called" one.
  RecordingCommandLines withStopLine(std::string recording) const;

  // INFO "LIFECYCLE: STOP RECORDING | Ignoring stopRecording for <id> because ..."
  void stopIgnored(const PlenumLogger& logger, const std::string& windowId) const;
  // INFO "LIFECYCLE: STOP RECORDING | stopRecording called, stopping <platform> recording for <id>..."
  // (or the line withStopLine() chose)
  void stopCalled(const PlenumLogger& logger, const std::string& windowId) const;
  // WARN "LIFECYCLE: UPLOAD RECORDING | Attempted to upload ... <id>. This is a NOOP"
  void uploadNoop(const PlenumLogger& logger, const std::string& windowId) const;

  // WARN "LIFECYCLE: START RECORDING | Skipping ... <id> -- detected meetings are <recent>"
  void skipStart(const PlenumLogger& logger, const std::string& windowId, const std::string& recent) const;
  [[noreturn]] void refuseReRecording(const PlenumLogger& logger) const;
  [[noreturn]] void refuseWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId,
                                           const std::string& wanted) const;
  // WARN "... Attempted to start a ... recording with no open windows...";
  // `application` names the window in the common text.
  void warnNoOpenWindows(const PlenumLogger& logger, const std::string& application) const;
  // INFO "LIFECYCLE: START RECORDING | Starting ... recording of <id>"
  void starting(const PlenumLogger& logger, const std::string& windowId) const;
  // INFO "LIFECYCLE: STOP RECORDING | Meeting window closed, stopping
  // recording..." ("<kind> meeting closed, ..." in the texts of a kind)
  void meetingClosed(const PlenumLogger& logger) const;
  // ERROR "LIFECYCLE: START RECORDING | <message>", then throws it (as
  // when this build cannot record the platform's meetings).
  [[noreturn]] static void refuseStart(const PlenumLogger& logger, const std::string& message);

  // Who the life-cycle lines of the recorder's reports name: "Recorder"
  // in the common texts, "<kind> recorder" in the texts of a kind.
  std::string recorderName() const { return namesKind_ ? name_ + " recorder" : "Recorder"; }

  bool operator==(const RecordingCommandLines&) const = default;

 private:
  RecordingCommandLines(std::string name, bool namesKind) : name_(std::move(name)), namesKind_(namesKind) {}
  // "<kind> " in the texts that name the kind; empty in the common ones.
  std::string kindWord() const;

  std::string name_;
  bool namesKind_ = false;
  // withStopLine()'s recording; empty: the "stopRecording called" line.
  std::string stopLineRecording_;
};

}  // namespace plenum
