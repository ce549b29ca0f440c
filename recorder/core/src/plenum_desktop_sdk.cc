#include "plenum/core/plenum_desktop_sdk.h"

#include <chrono>
#include <csignal>

#include "base/uuid.h"
#include "plenum/core/core_library.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/permissions_service.h"
#include "plenum/core/system_condition_watch.h"
#include "plenum/logging/build_info.h"
#include "plenum/logging/diagnostic_event_logger.h"
#include "plenum/logging/telemetry_setup.h"
#include "plenum/utils/log_redaction.h"

namespace plenum {
namespace {

constexpr std::size_t kMaxUndeliveredEvents = 256;
const std::string kNoProvider =
    "Failed to start recording on all providers. Window ID did not match detected meeting or already being "
    "recorded.";

template <class Operation>
void forEach(const std::vector<MeetingDetector*>& detectors, Operation&& operation) {
  for (MeetingDetector* detector : detectors) {
    if (detector) operation(*detector);
  }
}

}  // namespace

PlenumDesktopSdk::PlenumDesktopSdk(const PlenumDesktopSdkConfig& config, Dependencies dependencies)
    : config_(config),
      dependencies_(std::move(dependencies)),
      logger_(dependencies_.logContext, std::string(kPlenumSubsystem), "PlenumDesktopSdk") {
  std::signal(SIGPIPE, SIG_IGN);
  dependencies_.logContext->setSdkVersionTag(config_.sdkVersion);
  logger_.info("Booting plenum desktop sdk... Version: " + std::string(buildRevision()));
  if (dependencies_.telemetry) {
    dependencies_.telemetry->initTelemetryLogger(config_.configString("edition"));
    logger_.info("Telemetry logger initialized");
  }
  // The library's events reach this object from its boot on.
  if (dependencies_.coreLibrary) booted_ = dependencies_.coreLibrary->boot(config_.apiUrl, this);
  if (dependencies_.createPermissions) permissions_ = dependencies_.createPermissions(*this);
  // The detectors ask the watch whether the machine is going to sleep, and
  // their recorders install uploaders on the diagnostic event log: both
  // exist before the detectors; the watches start once the detectors exist.
  if (dependencies_.createDiagnosticEventLogger) diagnosticEventLogger_ = dependencies_.createDiagnosticEventLogger();
  if (dependencies_.networkMonitorQueue) {
    watch_ = SystemConditionWatch::create(
        {dependencies_.systemSleep, dependencies_.networkPaths, dependencies_.networkMonitorQueue, this,
         [this](RecordingStopReason reason) {
           forEach(stoppingOrder(), [reason](MeetingDetector& d) { d.stopAllRecordings(reason); });
         },
         dependencies_.logContext, dependencies_.networkStatusDelay, dependencies_.networkDisconnectStopDelay});
  }
  const DetectorSupport support{[watch = watch_] { return watch && watch->isEnteringSleep(); },
                                diagnosticEventLogger_};
  if (dependencies_.detectors.create) detectors_ = dependencies_.detectors.create(config_, *this, support);
  if (config_.configBool("zoom_web_support") == true && dependencies_.detectors.createZoomWeb) {
    zoomWebChromium_ = dependencies_.detectors.createZoomWeb(config_, *this, support);
    logger_.info("Zoom web support enabled via SDK config");
  }
  if (dependencies_.detectors.createZoomInstall) zoomInstall_ = dependencies_.detectors.createZoomInstall(config_, *this);
  if (dependencies_.coreLibrary && !booted_) logger_.error("Kestrel failed to boot!");
  if (dependencies_.createFeaturePoller) featurePoller_ = dependencies_.createFeaturePoller(config_);
  if (watch_) {
    watch_->startLidWatcher();
    watch_->startNetworkMonitor();
  }
}

bool PlenumDesktopSdk::isEnteringSleep() const { return watch_ && watch_->isEnteringSleep(); }

PlenumDesktopSdk::~PlenumDesktopSdk() {
  // Its checks report through this object: they end first.
  zoomInstall_.reset();
  // No watch, timer or permission wait calls back into a destroyed object.
  if (watch_) watch_->shutdown();
  if (diagnosticEventLogger_) diagnosticEventLogger_->shutdown();
  if (permissions_) permissions_->shutdown();
  if (dependencies_.coreLibrary) dependencies_.coreLibrary->detach(this);
  logger_.info("Terminating plenum desktop sdk...");
}

std::vector<MeetingDetector*> PlenumDesktopSdk::stoppingOrder() const {
  return {detectors_.googleMeetChromium.get(), detectors_.googleMeetSafari.get(), detectors_.zoom.get(),
          detectors_.wholeDesktop.get(),       detectors_.slack.get(),            detectors_.teams.get(),
          detectors_.teamsWebChromium.get()};
}

std::vector<std::pair<const char*, MeetingDetector*>> PlenumDesktopSdk::offeringOrder() const {
  return {{"google_meet_chromium", detectors_.googleMeetChromium.get()},
          {"google_meet_safari", detectors_.googleMeetSafari.get()},
          {"zoom", detectors_.zoom.get()},
          {"teams", detectors_.teams.get()},
          {"teams-web", detectors_.teamsWebChromium.get()},
          {"whole_desktop", detectors_.wholeDesktop.get()},
          {"slack", detectors_.slack.get()}};
}

void PlenumDesktopSdk::registerEventCallback(EventCallback callback) {
  auto registerIt = [&] {
    std::vector<PlenumSdkEvent> pending;
    {
      std::lock_guard lock(callbacksMutex_);
      callbacks_.push_back(callback);
      if (callbacks_.size() == 1) pending.swap(undelivered_);
    }
    for (const auto& event : pending) callback(event);
  };
  // On the callback queue, so no event is delivered while the list changes.
  if (!dependencies_.callbackQueue || !dependencies_.callbackQueue->sync(registerIt)) registerIt();
}

void PlenumDesktopSdk::finishInitialize() {
  if (permissions_) {
    permissions_->checkAllPermissions();
    if (permissions_->isGranted(SdkPermission::systemAudio)) setSystemAudioPermFlag();
  }
  std::vector<std::string> wanted;
  for (const char* name : {"screen-capture", "accessibility", "microphone", "system-audio", "full-disk-access"}) {
    const auto& list = config_.acquirePermissionsOnStartup;
    if (std::find(list.begin(), list.end(), name) != list.end()) wanted.emplace_back(name);
  }
  if (!wanted.empty() && dependencies_.permissionQueue) {
    dependencies_.permissionQueue->async([this, wanted] { acquireInTurn(wanted, 0); });
  }
  if (featurePoller_) featurePoller_->start();
  if (diagnosticEventLogger_) diagnosticEventLogger_->start();
  for (Startable* detector : std::vector<Startable*>{detectors_.zoom.get(), detectors_.googleMeetChromium.get(),
                                                     detectors_.googleMeetSafari.get(), detectors_.slack.get(),
                                                     detectors_.teams.get(), detectors_.teamsWebChromium.get(),
                                                     zoomWebChromium_.get()}) {
    if (detector) detector->start();
  }
  if (zoomInstall_ && config_.configBool("zoom_install_detection") == true) zoomInstall_->start();
}

void PlenumDesktopSdk::acquire(const std::string& name, std::function<void()> then) {
  auto permission = sdkPermissionFromString(name);
  if (!permission || !permissions_) return;
  // The service's shutdown (in the destructor) ends every wait before this object goes.
  permissions_->acquire(*permission, [this, permission = *permission, then = std::move(then)] {
    if (permission == SdkPermission::systemAudio) setSystemAudioPermFlag();
    if (then) then();
  });
}

void PlenumDesktopSdk::acquireInTurn(std::vector<std::string> names, std::size_t index) {
  if (index >= names.size()) return;
  const std::string name = names[index];
  // The next request starts once this permission is granted.
  acquire(name, [this, names = std::move(names), index] { acquireInTurn(names, index + 1); });
}

std::string PlenumDesktopSdk::prepareDesktopAudioRecording() {
  if (detectors_.wholeDesktop) return detectors_.wholeDesktop->prepareDesktopAudioRecording();
  return base::Uuid::random().toString();
}

void PlenumDesktopSdk::requestPermission(const std::string& permission) {
  if (!sdkPermissionFromString(permission) || !dependencies_.permissionQueue) return;
  dependencies_.permissionQueue->async([this, permission] { acquire(permission, {}); });
}

void PlenumDesktopSdk::setSystemAudioPermFlag() {
  for (MeetingDetector* detector :
       {static_cast<MeetingDetector*>(detectors_.zoom.get()), detectors_.googleMeetChromium.get(),
        detectors_.googleMeetSafari.get(), static_cast<MeetingDetector*>(detectors_.wholeDesktop.get()),
        detectors_.slack.get(), detectors_.teams.get(), detectors_.teamsWebChromium.get()}) {
    if (detector) detector->setSystemAudioPermFlag();
  }
}

void PlenumDesktopSdk::startRecording(const std::string& windowId, const std::string& uploadToken,
                                      const std::vector<RealtimeEndpoint>& realtimeEndpoints) {
  if (dependencies_.resetAudioBufferPoolLog) dependencies_.resetAudioBufferPoolLog();
  forEach(stoppingOrder(), [](MeetingDetector& d) { d.stopAllRecordings(RecordingStopReason::standard); });

  bool wholeDesktop = false;
  if (detectors_.wholeDesktop) {
    const auto ids = detectors_.wholeDesktop->detectedMeetingIds();
    wholeDesktop = std::find(ids.begin(), ids.end(), windowId) != ids.end();
  }
  // Probed again: the user may have withdrawn a permission since it was granted.
  auto granted = [&](SdkPermission permission) { return permissions_ && permissions_->recheck(permission); };
  auto refuse = [&](const std::string& message) {
    logger_.error("LIFECYCLE: START RECORDING | " + message);
    throw DesktopSdkError(message);
  };
  if (!granted(SdkPermission::screenCapture) && !granted(SdkPermission::systemAudio)) {
    refuse("Screen capture or system audio permission not granted. Please request permissions for at least one "
           "of these permissions first.");
  }
  if (!wholeDesktop && !granted(SdkPermission::accessibility)) {
    refuse("Accessibility permission not granted. Please request permissions for accessibility permission first.");
  }
  if (!granted(SdkPermission::microphone)) {
    refuse("Microphone permission not granted. Please request permissions for microphone permission first.");
  }

  const auto started = std::chrono::steady_clock::now();
  logger_.infoJoined("LIFECYCLE: START RECORDING | Attempted start recording on", windowId, "with upload token",
                     kRedacted);
  std::vector<std::pair<std::string, MeetingDetector*>> takenBy;
  for (const auto& [name, detector] : offeringOrder()) {
    if (!detector) continue;
    try {
      if (detector->startRecording(windowId, uploadToken, realtimeEndpoints)) takenBy.emplace_back(name, detector);
    } catch (...) {
      // The detectors that took the window stop before the failure is reported.
      for (auto& [takenName, taken] : takenBy) taken->stopRecording(windowId);
      throw;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (takenBy.empty()) {
    logger_.error("LIFECYCLE: START RECORDING | " + kNoProvider);
    throw DesktopSdkError(kNoProvider);
  }
  std::string names;
  for (const auto& [name, detector] : takenBy) names += (names.empty() ? "" : ",") + name;
  logger_.infoJoined("LIFECYCLE: START RECORDING | Recorded started in", elapsed.count(),
                     " milliseconds and was picked up by", names, "for", windowId, "/", kRedacted);
}

void PlenumDesktopSdk::pauseRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: PAUSE RECORDING | Attempted pause recording on", windowId);
  forEach(stoppingOrder(), [&](MeetingDetector& d) { d.pauseRecording(windowId); });
}

void PlenumDesktopSdk::resumeRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: RESUME RECORDING | Attempted resume recording on", windowId);
  forEach(stoppingOrder(), [&](MeetingDetector& d) { d.resumeRecording(windowId); });
}

void PlenumDesktopSdk::stopRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: STOP RECORDING | Attempted stop recording on", windowId);
  forEach(stoppingOrder(), [&](MeetingDetector& d) { d.stopRecording(windowId); });
}

void PlenumDesktopSdk::uploadRecording(const std::string& windowId) {
  logger_.infoJoined("LIFECYCLE: UPLOAD RECORDING | Attempted upload recording on", windowId);
  forEach(stoppingOrder(), [&](MeetingDetector& d) { d.uploadRecording(windowId); });
}

void PlenumDesktopSdk::telemetryLog(std::string_view message, std::string_view level) {
  if (level == "debug") {
    logger_.debug(message, false);
  } else if (level == "info") {
    logger_.info(message, false);
  } else if (level == "warning") {
    logger_.warn(message, false);
  } else if (level == "error") {
    logger_.error(message, false);
  } else {
    logger_.error("Unrecognized log level: " + std::string(message));
  }
}

void PlenumDesktopSdk::deliver(const PlenumSdkEvent& event) {
  std::vector<EventCallback> callbacks;
  {
    std::lock_guard lock(callbacksMutex_);
    if (callbacks_.empty()) {
      if (undelivered_.size() < kMaxUndeliveredEvents) undelivered_.push_back(event);
      return;
    }
    callbacks = callbacks_;
  }
  for (const auto& callback : callbacks) callback(event);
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
  auto& queue = dependencies_.callbackQueue;
  if (!queue) {
    deliver(event);
  } else if (queue->isCurrent()) {
    // A callback sending an event would wait on its own queue.
    logger_.error("Refused event \"" + event.type + "\" sent from an event callback");
  } else {
    queue->sync([&] { deliver(event); });
  }
}

}  // namespace plenum
