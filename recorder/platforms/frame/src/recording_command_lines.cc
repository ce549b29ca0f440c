#include "plenum/frame/recording_command_lines.h"

#include "plenum/core/desktop_sdk_error.h"
#include "plenum/frame/lifecycle_lines.h"

namespace plenum {

RecordingCommandLines RecordingCommandLines::common(std::string platform) { return {std::move(platform), false}; }

RecordingCommandLines RecordingCommandLines::ofKind(std::string kind) { return {std::move(kind), true}; }

RecordingCommandLines RecordingCommandLines::withStopLine(std::string recording) const {
  RecordingCommandLines lines = *this;
  lines.stopLineRecording_ = std::move(recording);
  return lines;
}

std::string RecordingCommandLines::kindWord() const { return namesKind_ ? name_ + " " : std::string(); }

void RecordingCommandLines::stopIgnored(const PlenumLogger& logger, const std::string& windowId) const {
  if (!namesKind_) {
    logStopIgnored(logger, windowId, name_);
    return;
  }
  logger.info("LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + windowId + " because no " + name_ +
              " recording is active.");
}

void RecordingCommandLines::stopCalled(const PlenumLogger& logger, const std::string& windowId) const {
  if (!stopLineRecording_.empty()) {
    logger.info("LIFECYCLE: STOP RECORDING | Stopping " + stopLineRecording_ + " recording on " + windowId);
    return;
  }
  logStopCalled(logger, windowId, name_);
}

void RecordingCommandLines::uploadNoop(const PlenumLogger& logger, const std::string& windowId) const {
  logger.warn("LIFECYCLE: UPLOAD RECORDING | Attempted to upload " + kindWord() + "recording " + windowId +
              ". This is a NOOP");
}

void RecordingCommandLines::skipStart(const PlenumLogger& logger, const std::string& windowId,
                                      const std::string& recent) const {
  logger.warn("LIFECYCLE: START RECORDING | Skipping " + kindWord() + "recording " + windowId +
              " -- detected meetings are " + recent);
}

void RecordingCommandLines::refuseReRecording(const PlenumLogger& logger) const {
  if (!namesKind_) plenum::refuseReRecording(logger);
  refuseStart(logger, "Trying to re-record a " + name_ + " meeting that's already been recorded.");
}

void RecordingCommandLines::refuseWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId,
                                                   const std::string& wanted) const {
  if (!namesKind_) plenum::refuseWindowIdMismatch(logger, windowId, wanted);
  refuseStart(logger, "The " + name_ + " window IDs do not match! Got " + windowId + ", wanted " + wanted);
}

void RecordingCommandLines::warnNoOpenWindows(const PlenumLogger& logger, const std::string& application) const {
  if (namesKind_) {
    logger.warn("LIFECYCLE: START RECORDING | Attempted to start a " + name_ + " recording with no open windows.");
    return;
  }
  logger.warn(
      "LIFECYCLE: START RECORDING | Attempted to start a recording with no open windows! This might be okay if the " +
      application + " window is on a different desktop.");
}

void RecordingCommandLines::starting(const PlenumLogger& logger, const std::string& windowId) const {
  logger.info("LIFECYCLE: START RECORDING | Starting " + kindWord() + "recording of " + windowId);
}

void RecordingCommandLines::meetingClosed(const PlenumLogger& logger) const {
  logger.info("LIFECYCLE: STOP RECORDING | " + (namesKind_ ? name_ + " meeting" : std::string("Meeting window")) +
              " closed, stopping recording...");
}

void RecordingCommandLines::refuseStart(const PlenumLogger& logger, const std::string& message) {
  logger.error("LIFECYCLE: START RECORDING | " + message);
  throw DesktopSdkError(message);
}

}  // namespace plenum
