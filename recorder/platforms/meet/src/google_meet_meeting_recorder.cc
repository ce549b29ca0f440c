#include "plenum/meet/google_meet_meeting_recorder.h"

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/meeting_app_media_capturer.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/capture/system_audio_capturer.h"
#include "plenum/capture/system_audio_tap_capturer.h"
#include "plenum/core/call_spec.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/compliance_message.h"
#include "plenum/meet/google_meet_window_change.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCategory = "GoogleMeetMeetingRecorder";
constexpr const char* kQueue = "google-meet-meeting-recorder";
constexpr base::Duration kFramePeriod = 500ms;

std::optional<std::int32_t> positive(int pid) { return pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt; }

std::optional<std::int32_t> firstWindowPid(const std::vector<GoogleMeetWindow>& windows) {
  if (windows.empty() || !windows.front().window) return std::nullopt;
  return positive(windows.front().window->pid());
}

std::shared_ptr<AXUIWrapper> applicationOf(const std::vector<GoogleMeetWindow>& windows) {
  if (windows.empty() || !windows.front().window) return nullptr;
  return windows.front().window->application();
}

}  // namespace

std::shared_ptr<GoogleMeetMeetingRecorder> GoogleMeetMeetingRecorder::create(const RecorderEnvironment& environment,
                                                                             Services services,
                                                                             GoogleMeetRecordingRequest request) {
  if (!services.toolkit) throw DesktopSdkError("Recording Google Meet calls needs the accessibility toolkit");
  std::shared_ptr<GoogleMeetMeetingRecorder> recorder(
      new GoogleMeetMeetingRecorder(environment, std::move(services), std::move(request)));
  const auto& r = recorder->request_;
  auto bridgePid = firstWindowPid(r.windows);
  if (!bridgePid && r.targetPid && *r.targetPid > 0) bridgePid = r.targetPid;
  recorder->session_ = RecordingSession::create(
      environment, RecordingSession::Options{r.meeting, r.config, r.uploadToken, r.realtimeEndpoints, "google_meet",
                                             bridgePid, kQueue, recorder->logger_, r.onDone, r.onError});
  auto& session = *recorder->session_;
  std::weak_ptr<RecordingSession> ids = recorder->session_;
  recorder->scraper_ = std::make_unique<GoogleMeetScraper>(
      recorder->services_.toolkit->scraping(),
      [ids](const std::string& key) -> std::int64_t {
        auto live = ids.lock();
        return live ? live->recorder().getIdForString("participants", key) : 0;
      },
      environment.capture.logContext);
  recorder->route_ = std::make_shared<GoogleMeetCaptureRoute>(session.router(),
                                                              environment.queue("google-meet-frame-buffer"),
                                                              recorder->logger_);
  recorder->dumps_ = std::make_unique<UiDumps>(UiDumps::Options{environment.glimpse, environment.uiDumpPath,
                                                                r.applicationTitle, "google_meet", "Google Meet",
                                                                recorder->logger_, session.weakBridge()});
  recorder->windows_ = r.windows;
  recorder->app_ = applicationOf(r.windows);
  return recorder;
}

GoogleMeetRecordingMaker GoogleMeetMeetingRecorder::maker(const RecorderEnvironment& environment, Services services) {
  return [environment, services](GoogleMeetRecordingRequest request) -> std::shared_ptr<GoogleMeetMeetingRecording> {
    return create(environment, services, std::move(request));
  };
}

GoogleMeetMeetingRecorder::GoogleMeetMeetingRecorder(const RecorderEnvironment& environment, Services services,
                                                     GoogleMeetRecordingRequest request)
    : environment_(environment),
      services_(std::move(services)),
      request_(std::move(request)),
      logger_(environment.logger(kCategory, request_.meeting->meetingId())) {}

GoogleMeetMeetingRecorder::~GoogleMeetMeetingRecorder() {
  // A recorder dropped while it records still lets go of its devices.
  if (session_) end(RecordingStopReason::standard);
  logger_.info("Deinitializing GoogleMeetMeetingRecorder");
}

void GoogleMeetMeetingRecorder::start(bool hasSystemAudioPermission) {
  const nlohmann::json callSpec = session_->buildCallSpec();
  const bool audioOnly = !session_->callSpecUsesVideo(callSpec);
  const bool highResolution = CallSpecBuilder::doesCallSpecIndicateHighResVideo(callSpec);
  const auto chatMessage = CallSpecBuilder::getChatMessage(callSpec);
  logger_.info("Chat message: " + chatMessage.value_or("nil"));
  session_->strand().call([&] {
    audioOnly_ = audioOnly;
    shouldUseCoreAudio_ = hasSystemAudioPermission && audioOnly;
    shouldUseHDRes_ = highResolution;
  });
  session_->router()->setAudioOnly(audioOnly);

  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  session_->sendCallInit(callSpec, [weak] {
    if (auto self = weak.lock()) self->join();
  });
  if (chatMessage) {
    sendComplianceMessage(environment_, session_, {*chatMessage, "google_meet", [weak]() -> std::optional<std::int32_t> {
                                                     auto self = weak.lock();
                                                     if (!self) return std::nullopt;
                                                     return self->session_->strand().call(
                                                         [&] { return firstWindowPid(self->windows_); });
                                                   }});
  }
}

void GoogleMeetMeetingRecorder::join() {
  syncMicState();
  session_->recorder().start();
  recording_ = true;
  session_->router()->start();
  applyWindows(windows_, true, true);
  microphone_ = MicDeviceRecorder::create(environment_.capture, session_->router(), request_.meeting->meetingId(),
                                          hostPid());
  dumps_->start(hostPid());
  startLoops();
  session_->bridge().on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::disabled);
}

void GoogleMeetMeetingRecorder::startLoops() {
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  const auto& queue = session_->strand().queue();
  frameLoop_ = std::make_unique<RecorderLoop>(queue, kFramePeriod, [weak] {
    auto self = weak.lock();
    if (!self || !self->recording_) return false;
    self->syncFramesAndActiveSpeaker();
    self->syncMicState();
    return true;
  });
  dumpLoop_ = std::make_unique<RecorderLoop>(queue, UiDumps::kPeriod, [weak] {
    auto self = weak.lock();
    if (!self || !self->recording_) return false;
    self->dumps_->periodic(self->app_ ? positive(self->app_->pid()) : std::nullopt);
    return true;
  });
  frameLoop_->start(kFramePeriod);
  dumpLoop_->start(UiDumps::kPeriod);
}

void GoogleMeetMeetingRecorder::updateMainWindows(const std::vector<GoogleMeetWindow>& windows, bool isOnMeetTab,
                                                  bool force) {
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  session_->strand().post([weak, windows, isOnMeetTab, force] {
    if (auto self = weak.lock()) self->applyWindows(windows, isOnMeetTab, force);
  });
}

void GoogleMeetMeetingRecorder::onTabVisibilityResolutionPending() { route_->delay().tabVisibilityPending(); }

void GoogleMeetMeetingRecorder::onTabVisibilityChanged(bool isOnMeetTab) {
  route_->delay().tabVisibilityChanged(isOnMeetTab);
}

void GoogleMeetMeetingRecorder::applyWindows(std::vector<GoogleMeetWindow> windows, bool isOnMeetTab, bool force) {
  if (!force && windows == windows_) return;
  const auto change = GoogleMeetWindowChange::between(windows_, windows);
  if (change.toRegularWindow) logger_.info("Transitioning to regular window");
  if (change.toPictureInPicture) logger_.info("Transitioning to PIP");
  windows_ = std::move(windows);
  app_ = applicationOf(windows_);
  if (auto ids = windowIdsOf(windows_); !ids.empty()) cachedMeetingWindowIds_ = std::move(ids);
  route_->delay().windowsChanged(change);
  if (!recording_) {
    logger_.info("Skipping updateMainWindows because recording is not active");
    return;
  }
  setUpCapture();
  route_->delay().capturersRestarted(change, isOnMeetTab);
  syncFramesAndActiveSpeaker();
  syncMicState();
}

void GoogleMeetMeetingRecorder::setUpCapture() {
  for (const auto& capturer : capturers_) capturer->end();
  capturers_.clear();
  if (audioOnly_ || windows_.empty()) {
    captureSystemAudio();
    setCapturingVideo(false);
    return;
  }
  // The call's window: the pop-out when the call is there, else the main one.
  const auto& window = windows_.front().window;
  if (!window) return;
  std::weak_ptr<MeetingAppMediaCapturerDelegate> delegate = route_;
  auto capturer = std::make_shared<MeetingAppMediaCapturer>(environment_.capture, captureWindowOf(window->element()),
                                                            delegate, request_.meeting->meetingId(), shouldUseHDRes_,
                                                            false);
  capturer->start();
  capturers_.push_back(std::move(capturer));
  setCapturingVideo(true);
}

void GoogleMeetMeetingRecorder::captureSystemAudio() {
  std::shared_ptr<MediaCapturer> capturer;
  if (shouldUseCoreAudio_) {
    capturer = std::make_shared<SystemAudioTapCapturer>(environment_.capture, session_->router());
  } else {
    capturer = std::make_shared<SystemAudioCapturer>(environment_.capture, session_->router(),
                                                     request_.meeting->meetingId());
  }
  capturer->start();
  capturers_.push_back(std::move(capturer));
}

void GoogleMeetMeetingRecorder::setCapturingVideo(bool capturing) {
  if (capturingVideo_ == capturing) return;
  capturingVideo_ = capturing;
  environment_.events->sendEvent(PlenumSdkEvent("media-capture-status", *request_.meeting,
                                                {{"type", "video"}, {"capturing", capturing}}));
}

void GoogleMeetMeetingRecorder::syncFramesAndActiveSpeaker() {
  logger_.localDebug("Syncing client frames and active speaker");
  GoogleMeetScrapeTickInput input;
  input.diarization = {KestrelMeetingRecorder::isDiarizationV2Enabled(),
                       KestrelMeetingRecorder::isDiarizationCascadeEnabled(),
                       KestrelMeetingRecorder::isDiarizationMultichannelEnabled(),
                       KestrelMeetingRecorder::isDiarizationUnknownEnabled()};
  for (const auto& window : windows_) {
    GoogleMeetWindowScrape scrape;
    scrape.roster = scraper_->scrapeMeetingParticipants(window);
    scrape.popout = window.kind == GoogleMeetWindow::Kind::popout;
    scrape.minimized = input.diarization.v2 && window.window && window.window->isMinimized();
    if (!input.screensharingLocally) scrape.remoteShare = scraper_->scrapeRemoteScreenShare(window);
    input.windows.push_back(std::move(scrape));
  }
  if (!windows_.empty()) input.localName = scraper_->scrapeLocalUserName(windows_.front());
  input.hostId = scraper_->getHostId();
  input.audioOnly = audioOnly_;
  if (audioOnly_ && environment_.outputVolume) {
    input.systemOutputSilent = updateVolumeZeroState(*environment_.outputVolume, logger_, lastSystemOutputVolumeZero_);
  }
  const auto actions = decideScrapeTick(input, tick_);

  auto& recorder = session_->recorder();
  auto& bridge = session_->bridge();
  recorder.syncParticipants(actions.participants);
  if (actions.rects) recorder.setMixedVideoRects(*actions.rects);
  for (const auto& update : actions.hostUpdates) bridge.on_participant_update(update.id, update.name, update.isHost, "{}");
  if (actions.hostSpeakerName) recorder.updateHostSpeakerName(*actions.hostSpeakerName);
  if (actions.guestSpeakerName) recorder.updateGuestSpeakerName(*actions.guestSpeakerName);
  if (actions.resetGuestSpeakerName) recorder.resetGuestSpeakerName();
  if (actions.rosterLine) {
    if (actions.rosterLine->warn) {
      logger_.warn(actions.rosterLine->text);
    } else {
      logger_.info(actions.rosterLine->text);
    }
  }
  bridge.on_set_active_speaker_detection_mode(actions.mode);
  if (actions.activeSpeaker) recorder.handleActiveSpeakerChange(*actions.activeSpeaker);
  if (actions.activeSpeakerSet) recorder.handleActiveSpeakerSetChange(0, *actions.activeSpeakerSet);
  bridge.is_far_stream_active(actions.farStreamActive);
}

void GoogleMeetMeetingRecorder::syncMicState() {
  if (windows_.empty() || !windows_.front().window) return;
  const auto& element = windows_.front().window;
  const auto notMuted = scraper_->isNotMuted(element);
  if (!notMuted) return;
  const bool enabled = *notMuted || scraper_->isAudioMerged(element);
  if (microphone_) microphone_->setEnabled(enabled);
  session_->recorder().setNearAudioEnabled(enabled);
}

std::optional<std::int32_t> GoogleMeetMeetingRecorder::hostPid() const {
  if (app_) {
    if (auto pid = positive(app_->pid())) return pid;
  }
  if (auto pid = firstWindowPid(windows_)) return pid;
  if (request_.targetPid && *request_.targetPid > 0) return request_.targetPid;
  return std::nullopt;
}

void GoogleMeetMeetingRecorder::end(RecordingStopReason reason) {
  std::vector<std::shared_ptr<MediaCapturer>> capturers;
  std::shared_ptr<MicDeviceRecorder> microphone;
  std::optional<std::int32_t> dumpPid;
  // Frames still held leave first, as the blanking state says.
  route_->delay().drain();
  const auto before = session_->end(reason, [&] {
    recording_ = false;
    for (auto* loop : {frameLoop_.get(), dumpLoop_.get()}) {
      if (loop) loop->stop();
    }
    capturers = std::move(capturers_);
    capturers_.clear();
    microphone = std::move(microphone_);
    dumpPid = hostPid();
  });
  if (!before) return;
  logger_.info("Ending GoogleMeetMeetingRecorder");
  dumps_->close(dumpPid);
  // The devices are let go on the strand; the caller does not wait for them.
  session_->strand().post([capturers = std::move(capturers), microphone = std::move(microphone),
                           router = session_->router(), logger = logger_] {
    if (microphone) microphone->stop();
    for (const auto& capturer : capturers) capturer->end();
    if (const auto lost = router->lostAudioBuffers(); lost > 0) {
      logger.info("Dropped " + std::to_string(lost) + " audio buffers during shutdown");
    }
  });
}

}  // namespace plenum
