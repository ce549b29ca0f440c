#include "plenum/core/plenum_desktop_sdk.h"

#include "base/uuid.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/logging/build_info.h"
#include "plenum/logging/telemetry_setup.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {

PlenumDesktopSdk::PlenumDesktopSdk(const PlenumDesktopSdkConfig& config, Dependencies dependencies)
    : config_(config),
      dependencies_(std::move(dependencies)),
      logger_(dependencies_.logContext, std::string(kPlenumSubsystem), "PlenumDesktopSdk") {
  dependencies_.logContext->setSdkVersionTag(config_.sdkVersion);
  logger_.info("Booting plenum desktop sdk... Version: " + std::string(buildRevision()));
  if (dependencies_.telemetry) {
    dependencies_.telemetry->initTelemetryLogger(config_.configString("edition"));
    logger_.info("Telemetry logger initialized");
  }
}

PlenumDesktopSdk::~PlenumDesktopSdk() { logger_.info("Terminating plenum desktop sdk..."); }

void PlenumDesktopSdk::registerEventCallback(EventCallback callback) {
  std::lock_guard lock(callbacksMutex_);
  callbacks_.push_back(std::move(callback));
}

void PlenumDesktopSdk::finishInitialize() {}

std::string PlenumDesktopSdk::prepareDesktopAudioRecording() { return base::Uuid::random().toString(); }

void PlenumDesktopSdk::requestPermission(const std::string&) {}

void PlenumDesktopSdk::startRecording(const std::string&, const std::string&,
                                      const std::vector<RealtimeEndpoint>&) {
  static const std::string message =
      "Failed to start recording on all providers. Window ID did not match detected meeting or already "
      "being recorded.";
  logger_.error("LIFECYCLE: START RECORDING | " + message);
  throw DesktopSdkError(message);
}

void PlenumDesktopSdk::pauseRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: PAUSE RECORDING | Attempted pause recording on", windowId);
}

void PlenumDesktopSdk::resumeRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: RESUME RECORDING | Attempted resume recording on", windowId);
}

void PlenumDesktopSdk::stopRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: STOP RECORDING | Attempted stop recording on", windowId);
}

void PlenumDesktopSdk::uploadRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: UPLOAD RECORDING | Attempted upload recording on", windowId);
}

void PlenumDesktopSdk::telemetryLog(const std::string& message, const std::string& level) {
  if (level == "debug") {
    logger_.debug(message, false);
  } else if (level == "info") {
    logger_.info(message, false);
  } else if (level == "warning") {
    logger_.warn(message, false);
  } else if (level == "error") {
    logger_.error(message, false);
  } else {
    logger_.error("Unrecognized log level: " + message);
  }
}

void PlenumDesktopSdk::sendEvent(const PlenumSdkEvent& event) {
  auto shown = [&] {
    return redactSecrets(event.payload).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (event.type == "meeting-detected" || event.type == "meeting-updated" || event.type == "meeting-closed") {
    logger_.infoJoined("LIFECYCLE:", event.type, "|", shown());
  } else if (event.type == "participant-capture-status") {
    logger_.infoJoined("PARTICIPANT CAPTURE STATUS:", shown());
  }
  auto deliver = [&] {
    std::vector<EventCallback> callbacks;
    {
      std::lock_guard lock(callbacksMutex_);
      callbacks = callbacks_;
    }
    for (const auto& callback : callbacks) callback(event);
  };
  if (!dependencies_.callbackQueue || !dependencies_.callbackQueue->sync(deliver)) deliver();
}

}  // namespace plenum
