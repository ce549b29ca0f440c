#include "plenum/frame/lifecycle_lines.h"

#include "plenum/core/desktop_sdk_error.h"

namespace plenum {
namespace {

[[noreturn]] void refuse(const PlenumLogger& logger, const std::string& message) {
  logger.error("LIFECYCLE: START RECORDING | " + message);
  throw DesktopSdkError(message);
}

}  // namespace

void refuseReRecording(const PlenumLogger& logger) {
  refuse(logger, "Trying to re-record a meeting that's already been recorded. This should never happen.");
}

void refuseWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId, const std::string& wanted) {
  refuse(logger, "The window IDs do not match! Got " + windowId + ", wanted " + wanted);
}

void warnSkipStart(const PlenumLogger& logger, const std::string& windowId, const std::string& detected) {
  logger.warn("LIFECYCLE: START RECORDING | Skipping recording " + windowId + " -- detected meeting is " + detected);
}

void warnWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId, const std::string& wanted) {
  logger.warn("LIFECYCLE: START RECORDING | Starting recording, but the window IDs do not match! Got " + windowId +
              ", wanted " + wanted);
}

void logUploadNoop(const PlenumLogger& logger, const std::string& windowId) {
  logger.warn("LIFECYCLE: UPLOAD RECORDING | Attempted to upload recording " + windowId + ". This is a NOOP");
}

void logStopIgnored(const PlenumLogger& logger, const std::string& windowId, std::string_view platform) {
  logger.info("LIFECYCLE: STOP RECORDING | Ignoring stopRecording for " + windowId +
              " because no recording is active for " + std::string(platform) + ".");
}

void logStopCalled(const PlenumLogger& logger, const std::string& windowId, std::string_view recording) {
  logger.info("LIFECYCLE: STOP RECORDING | stopRecording called, stopping " + std::string(recording) +
              " recording for " + windowId + "...");
}

}  // namespace plenum
