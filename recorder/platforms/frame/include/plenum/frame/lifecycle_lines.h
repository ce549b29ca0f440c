#pragma once
// The start refusals and life-cycle lines that every detector writes with
// the same texts. The refusals log at ERROR and throw DesktopSdkError, whose
// message the host receives.

#include <string>
#include <string_view>

#include "plenum/logging/plenum_logger.h"

namespace plenum {

// "Trying to re-record a meeting that's already been recorded. This should never happen."
[[noreturn]] void refuseReRecording(const PlenumLogger& logger);
// "The window IDs do not match! Got <windowId>, wanted <wanted>"
[[noreturn]] void refuseWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId,
                                         const std::string& wanted);
// WARN "LIFECYCLE: START RECORDING | Skipping recording <windowId> -- detected meeting is <detected>"
void warnSkipStart(const PlenumLogger& logger, const std::string& windowId, const std::string& detected);
// WARN "... Starting recording, but the window IDs do not match! Got <windowId>, wanted <wanted>"
void warnWindowIdMismatch(const PlenumLogger& logger, const std::string& windowId, const std::string& wanted);
// WARN "LIFECYCLE: UPLOAD RECORDING | Attempted to upload recording <windowId>. This is a NOOP"
void logUploadNoop(const PlenumLogger& logger, const std::string& windowId);
// INFO "LIFECYCLE: STOP RECORDING | Ignoring stopRecording for <windowId>
// because no recording is active for <platform>."
void logStopIgnored(const PlenumLogger& logger, const std::string& windowId, std::string_view platform);
// INFO "LIFECYCLE: STOP RECORDING | stopRecording called, stopping <recording>
// recording for <windowId>..."
void logStopCalled(const PlenumLogger& logger, const std::string& windowId, std::string_view recording);

}  // namespace plenum
