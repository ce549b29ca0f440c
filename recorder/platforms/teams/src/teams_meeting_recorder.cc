#include "plenum/teams/teams_meeting_recorder.h"

#include <system_error>

#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/frame/meeting_process.h"
#include "plenum/frame/owner_call.h"
#include "plenum/frame/recorder_maker.h"
#include "plenum/frame/recording_end.h"
#include "plenum/frame/recording_start.h"
#include "plenum/screenshare/screen_share_recorder.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCategory = "TeamsMeetingRecorder";
constexpr const char* kQueue = "teams-meeting-recorder";
constexpr base::Duration kFramePeriod = 100ms;
constexpr base::Duration kStatusPeriod = 1s;

bool sameWindows(const TeamsMeetingRecorder::Windows& a, const TeamsMeetingRecorder::Windows& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x && y && x->isEqual(*y); });
}

TeamsRecordingRequest withProcessName(TeamsRecordingRequest request) {
  if (request.processName.empty()) request.processName = TeamsMeetingRecorder::kDefaultProcessName;
  return request;
}

}  // namespace

// The recording's ScreenShareRecorder as the share decisions' target.
class TeamsMeetingRecorder::ShareCapture final : public TeamsShareCapture {
 public:
  explicit ShareCapture(ScreenShareRecorder& recorder) : recorder_(recorder) {}
  void start(const ScreenShareFrame& frame) override { recorder_.start(frame); }
  void end(bool emitScreenOff) override { recorder_.end(emitScreenOff); }

 private:
  ScreenShareRecorder& recorder_;
};

std::shared_ptr<TeamsMeetingRecorder> TeamsMeetingRecorder::create(const RecorderEnvironment& environment,
                                                                   Services services, Options options) {
  if (!services.scrapes) throw DesktopSdkError("Recording Teams meetings needs the accessibility toolkit");
  std::shared_ptr<TeamsMeetingRecorder> recorder(
      new TeamsMeetingRecorder(environment, std::move(services), std::move(options)));
  const auto& o = recorder->options_;
  const auto bridgePid = pidOf(o.windows.empty() ? nullptr : o.windows.front());
  recorder->session_ = RecordingSession::create(
      environment, RecordingSession::Options{o.meeting, o.config, o.uploadToken, o.realtimeEndpoints,
                                             "microsoft_teams", bridgePid, kQueue, recorder->logger_, o.onDone,
                                             o.onError});
  auto& session = *recorder->session_;
  std::weak_ptr<RecordingSession> ids = recorder->session_;
  recorder->scrapes_ = recorder->services_.scrapes(
      [ids](const std::string& group, const std::string& key) -> std::int64_t {
        auto live = ids.lock();
        return live ? live->recorder().getIdForString(group, key) : 0;
      },
      recorder->logger_);
  recorder->shareRoute_ = std::make_shared<ScreenShareRoute>(session.router(), session.weakBridge());
  recorder->dumps_ = std::make_unique<UiDumps>(UiDumps::Options{environment.glimpse, environment.uiDumpPath,
                                                                o.processName, "teams", "Teams", recorder->logger_,
                                                                session.weakBridge(), true});
  recorder->roster_ = std::make_unique<TeamsRosterSync>(recorder->logger_, environment.outputVolume);
  recorder->share_ = std::make_unique<TeamsLocalShare>(
      TeamsLocalShare::Sources{recorder->scrapes_, o.mediaPicker, recorder->services_.captureLog,
                               environment.capture.screen, recorder->services_.shareTestState},
      recorder->logger_);
  recorder->loops_ = std::make_unique<RecorderLoops>(session);
  recorder->windows_ = o.windows;
  recorder->app_ = applicationOf(recorder->firstWindow());
  // The dumps read the call's windows only, never the browser's others.
  std::vector<std::uint32_t> callWindows;
  for (const auto& window : recorder->windows_) {
    if (auto id = window ? window->getCGWindowId() : std::nullopt) callWindows.push_back(*id);
  }
  recorder->dumps_->setCallWindows(std::move(callWindows));
  return recorder;
}

TeamsRecordingMaker TeamsMeetingRecorder::maker(const RecorderEnvironment& environment, Services services) {
  return recorderMaker<TeamsMeetingRecorder>(environment, std::move(services));
}

TeamsMeetingRecorder::TeamsMeetingRecorder(const RecorderEnvironment& environment, Services services, Options options)
    : environment_(environment),
      services_(std::move(services)),
      options_(withProcessName(std::move(options))),
      logger_(environment.logger(kCategory, options_.meeting->meetingId())) {}

TeamsMeetingRecorder::~TeamsMeetingRecorder() {
  // A recorder dropped while it records still lets go of its devices.
  if (session_) end(RecordingStopReason::standard);
  logger_.debug("Deinitializing TeamsMeetingRecorder");
}

std::string TeamsMeetingRecorder::appVersion() const {
  if (!services_.versions) return "unknown";
  for (const char* bundleId : {"com.microsoft.teams2", "com.microsoft.teams"}) {
    if (auto version = applicationVersion(*services_.versions, bundleId)) return *version;
  }
  return "unknown";
}

void TeamsMeetingRecorder::start(bool hasSystemAudioPermission) {
  logger_.info("Teams app version: " + appVersion());
  std::weak_ptr<TeamsMeetingRecorder> weak = weak_from_this();
  startMeetingRecording(environment_, session_,
                        {[&](const CallSetupChoices& choices) {
                           audioOnly_ = choices.audioOnly;
                           shouldUseHDRes_ = choices.highResolution;
                           capture_ = MeetingCapture::forRecording(environment_, *session_, choices,
                                                                   hasSystemAudioPermission);
                         },
                         ownerCall(weak, &TeamsMeetingRecorder::join),
                         "teams",
                         [weak]() -> std::optional<std::int32_t> {
                           auto self = weak.lock();
                           if (!self) return std::nullopt;
                           return self->session_->strand().call([&] { return pidOf(self->firstWindow()); });
                         }});
}

void TeamsMeetingRecorder::join() {
  syncMuteState();
  session_->recorder().start();
  session_->router()->start();
  applyWindows(windows_, true);
  const std::string meetingId = options_.meeting->meetingId();
  microphone_ = MicDeviceRecorder::create(environment_.capture, session_->router(), meetingId, meetingProcessId());
  screenShare_ =
      ScreenShareRecorder::create(environment_.capture, shareRoute_, shareRoute_, meetingId, shouldUseHDRes_);
  shareCapture_ = std::make_unique<ShareCapture>(*screenShare_);
  if (options_.micOnDumpPath) {
    std::error_code error;
    if (std::filesystem::exists(*options_.micOnDumpPath, error)) dumps_->uploadMicOnDump(*options_.micOnDumpPath);
  }
  dumps_->start(dumpPid());
  startLoops();
}

void TeamsMeetingRecorder::startLoops() {
  std::weak_ptr<TeamsMeetingRecorder> weak = weak_from_this();
  loops_->start(weak, kStatusPeriod, &TeamsMeetingRecorder::statusSyncStep);
  loops_->start(weak, kFramePeriod, &TeamsMeetingRecorder::frameSyncStep);
  loops_->start(weak, UiDumps::kPeriod, &TeamsMeetingRecorder::periodicDump);
}

void TeamsMeetingRecorder::frameSyncStep() {
  // One reading of the trees per tick: the roster, share and mute
  // scrapes ask each element once.
  AXUIWrapper::withTraversalCache([&] {
    syncFramesAndActiveSpeaker();
    syncMuteState();
  });
}

void TeamsMeetingRecorder::statusSyncStep() {
  logger_.debug("Syncing...");
  syncLocalScreenShare();
  share_->apply(session_->recorder(), audioOnly_);
}

void TeamsMeetingRecorder::periodicDump() { dumps_->periodic(pidOf(app_)); }

void TeamsMeetingRecorder::updateMainWindows(Windows windows, bool force) {
  std::weak_ptr<TeamsMeetingRecorder> weak = weak_from_this();
  session_->strand().post([weak, windows = std::move(windows), force]() mutable {
    if (auto self = weak.lock()) self->applyWindows(std::move(windows), force);
  });
}

void TeamsMeetingRecorder::applyWindows(Windows windows, bool force) {
  if (!force && sameWindows(windows, windows_)) return;
  windows_ = std::move(windows);
  app_ = applicationOf(firstWindow());
  std::set<std::uint32_t> ids;
  for (const auto& window : windows_) {
    if (auto id = window ? window->getCGWindowId() : std::nullopt) ids.insert(*id);
  }
  if (!ids.empty()) {
    dumps_->setCallWindows({ids.begin(), ids.end()});
    cachedMeetingWindowIds_ = std::move(ids);
  }
  std::weak_ptr<TeamsMeetingRecorder> weak = weak_from_this();
  session_->strand().post([weak] {
    if (auto self = weak.lock()) self->setUpCapture();
  });
}

void TeamsMeetingRecorder::setUpCapture() {
  if (!session_->router()->isRecording()) {
    logger_.info("Skipping updateMainWindows because recording is not active");
    return;
  }
  if (audioOnly_ || windows_.empty()) {
    capture_->captureSystemAudio();
  } else {
    std::vector<CaptureWindowPtr> shareable;
    std::vector<CaptureWindowPtr> all;
    for (const auto& window : windows_) {
      if (!window) continue;
      auto captured = captureWindowOf(window->element());
      all.push_back(captured);
      if (MeetingAppMediaCapturer::isWindowShareable(*captured, *environment_.capture.screen)) {
        shareable.push_back(captured);
      }
    }
    const auto& chosen = shareable.empty() ? all : shareable;
    if (chosen.size() != windows_.size()) {
      logger_.info("Skipping " + std::to_string(windows_.size() - chosen.size()) +
                   " non-shareable window(s) for capture");
    }
    capture_->captureWindows(chosen, /*includeChildWindows=*/!isWeb());
  }
  syncFramesAndActiveSpeaker();
  syncLocalScreenShare();
  syncMuteState();
}

void TeamsMeetingRecorder::syncFramesAndActiveSpeaker() {
  const bool remoteShare =
      roster_->sync(windows_, *scrapes_, session_->recorder(), session_->bridge(), audioOnly_);
  share_->setSharingRemotely(remoteShare);
}

void TeamsMeetingRecorder::syncMuteState() {
  if (!app_) return;
  const bool enabled = !scrapes_->isCurrentUserMuted(app_);
  if (microphone_) microphone_->setEnabled(enabled);
  session_->recorder().setNearAudioEnabled(enabled);
}

void TeamsMeetingRecorder::syncLocalScreenShare() {
  share_->sync({app_, selfCapturedWindowIds(), isWeb(), audioOnly_}, shareCapture_.get());
}

std::set<std::uint32_t> TeamsMeetingRecorder::selfCapturedWindowIds() const {
  std::set<std::uint32_t> ids = cachedMeetingWindowIds_;
  if (app_) {
    if (auto id = app_->getCGWindowId()) ids.insert(*id);
  }
  for (const auto& window : windows_) {
    if (auto id = window ? window->getCGWindowId() : std::nullopt) ids.insert(*id);
  }
  return ids;
}

std::shared_ptr<AXUIWrapper> TeamsMeetingRecorder::firstWindow() const {
  return windows_.empty() ? nullptr : windows_.front();
}

std::optional<std::int32_t> TeamsMeetingRecorder::meetingProcessId() const {
  return plenum::meetingProcessId(app_, firstWindow(), options_.targetPid);
}

std::optional<std::int32_t> TeamsMeetingRecorder::dumpPid() const {
  return plenum::meetingProcessId(app_, firstWindow());
}

bool TeamsMeetingRecorder::isWeb() const { return options_.meeting->platform() == "teams-web"; }

void TeamsMeetingRecorder::end(RecordingStopReason reason) {
  std::optional<std::int32_t> pid;
  endMeetingRecording(*session_, reason,
                      {"TeamsMeetingRecorder",
                       [&] {
                         loops_->stop();
                         RecorderDevices devices;
                         if (capture_) devices.capturers = capture_->release();
                         devices.microphone = std::move(microphone_);
                         shareCapture_.reset();
                         devices.screenShare = std::move(screenShare_);
                         pid = dumpPid();
                         return devices;
                       },
                       [&] { dumps_->close(pid); }});
}

}  // namespace plenum
