#include "plenum/zoom/zoom_meeting_recorder.h"

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/capture/capture_window.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/core_share_report.h"
#include "plenum/frame/meeting_capture.h"
#include "plenum/frame/meeting_process.h"
#include "plenum/frame/owner_call.h"
#include "plenum/frame/recorder_maker.h"
#include "plenum/frame/recording_end.h"
#include "plenum/frame/recording_start.h"
#include "plenum/frame/screen_share_route.h"
#include "plenum/screenshare/capture_log_observer.h"
#include "plenum/screenshare/screen_share_recorder.h"
#include "plenum/zoom/zoom_browser_share_watch.h"
#include "plenum/zoom/zoom_screen_share_tracker.h"
#include "plenum/zoom/zoom_window_scan.h"

namespace plenum {
namespace {

constexpr const char* kQueueName = "zoom-meeting-recorder";

std::shared_ptr<AXUIWrapper> firstWindow(const std::vector<ZoomWindow>& windows) {
  return windows.empty() ? nullptr : windows.front().element;
}

}  // namespace

std::shared_ptr<ZoomMeetingRecorder> ZoomMeetingRecorder::create(const RecorderEnvironment& environment,
                                                                 Services services, ZoomRecordingRequest request) {
  const auto pid = pidOf(firstWindow(request.windows));
  const std::string meetingId = request.meeting->meetingId();
  auto recorder = std::shared_ptr<ZoomMeetingRecorder>(
      new ZoomMeetingRecorder(environment, std::move(services), meetingId, std::move(request.windows)));
  recorder->session_ = RecordingSession::create(
      environment, RecordingSession::Options{std::move(request.meeting), std::move(request.config),
                                             std::move(request.uploadToken), std::move(request.realtimeEndpoints),
                                             "zoom", pid, kQueueName, recorder->logger_, std::move(request.onDone),
                                             std::move(request.onError)});
  auto meetingRecorder = std::shared_ptr<KestrelMeetingRecorder>(recorder->session_,
                                                                 &recorder->session_->recorder());
  recorder->scraper_ = recorder->services_.scrapers ? recorder->services_.scrapers(meetingRecorder, meetingId)
                                                    : std::make_shared<UnscriptedZoomScraper>();
  recorder->sync_ = std::make_unique<ZoomParticipantSync>(
      [meetingRecorder](const std::string& group, const std::string& text) {
        return meetingRecorder->getIdForString(group, text);
      },
      &KestrelMeetingRecorder::pickBestGuessSpeaker);
  recorder->shareRoute_ = std::make_shared<ScreenShareRoute>(recorder->session_->router(), recorder->session_->weakBridge());
  recorder->dumps_ = std::make_unique<UiDumps>(UiDumps::Options{
      environment.glimpse, environment.uiDumpPath, ZoomTopLevelScraper::kProcessName, "zoom", "Zoom",
      recorder->logger_, recorder->session_->weakBridge()});
  recorder->loops_ = std::make_unique<RecorderLoops>(*recorder->session_);
  return recorder;
}

ZoomRecordingMaker ZoomMeetingRecorder::maker(const RecorderEnvironment& environment, Services services) {
  return recorderMaker<ZoomMeetingRecorder>(environment, std::move(services));
}

ZoomMeetingRecorder::ZoomMeetingRecorder(const RecorderEnvironment& environment, Services services,
                                         const std::string& meetingId, std::vector<ZoomWindow> windows)
    : environment_(environment),
      services_(std::move(services)),
      logger_(environment.logger("ZoomMeetingRecorder", meetingId)) {
  storeWindows(windows);  // nothing runs on the strand yet
}

ZoomMeetingRecorder::~ZoomMeetingRecorder() {
  // A recorder dropped while it records still lets go of capture.
  if (session_) end(RecordingStopReason::standard);
  logger_.debug("Deinitializing ZoomMeetingRecorder");
}

void ZoomMeetingRecorder::start(bool hasSystemAudioPermission) {
  const auto version = services_.appVersion ? services_.appVersion() : std::nullopt;
  logger_.info("Zoom app version: " + version.value_or("unknown"));
  std::weak_ptr<ZoomMeetingRecorder> weak = weak_from_this();
  startMeetingRecording(environment_, session_,
                        {[&](const CallSetupChoices& choices) {
                           audioOnly_ = choices.audioOnly;
                           shouldUseHDRes_ = choices.highResolution;
                           capture_ = MeetingCapture::forRecording(environment_, *session_, choices,
                                                                   hasSystemAudioPermission);
                         },
                         ownerCall(weak, &ZoomMeetingRecorder::join),
                         "zoom",
                         [weak]() -> std::optional<std::int32_t> {
                           auto self = weak.lock();
                           if (!self) return std::nullopt;
                           if (const auto pid = self->firstWindowPid_.load(); pid > 0) return pid;
                           if (!self->services_.zoomPids) return std::nullopt;
                           const auto pids = self->services_.zoomPids();
                           return pids.empty() ? std::nullopt : std::optional<std::int32_t>(pids.front());
                         }});
}

void ZoomMeetingRecorder::join() {
  syncMuteState();
  session_->recorder().start();
  session_->router()->start();
  startShareTracking(session_->meeting()->meetingId());
  // The capture set-up follows the rest of the join work.
  updateMainWindows(windows_, true);
  microphone_ = MicDeviceRecorder::create(environment_.capture, session_->router(),
                                          session_->meeting()->meetingId(), pidOf(firstWindow(windows_)));
  dumps_->start(dumpPid());
  std::weak_ptr<ZoomMeetingRecorder> weak = weak_from_this();
  loops_->start(weak, kStatusSyncPeriod, &ZoomMeetingRecorder::statusSyncStep);
  loops_->start(weak, kFrameSyncPeriod, &ZoomMeetingRecorder::frameSyncStep);
  loops_->start(weak, UiDumps::kPeriod, &ZoomMeetingRecorder::periodicDump);
}

void ZoomMeetingRecorder::startShareTracking(const std::string& meetingId) {
  if (!services_.toolkit) return;
  screenShare_ = ScreenShareRecorder::create(environment_.capture, shareRoute_, shareRoute_, meetingId, shouldUseHDRes_);
  std::weak_ptr<ZoomMeetingRecorder> weak = weak_from_this();
  if (!services_.toolkit->guard().isDisabled()) {
    browserWatch_ = ZoomBrowserShareWatch::create({environment_.capture, services_.toolkit->services().accessibility,
                                                   session_->strand().queue(),
                                                   [weak] {
                                                     if (auto self = weak.lock()) self->browserTitleChanged();
                                                   },
                                                   logger_});
  }
  ZoomScreenShareTracker::Services share;
  share.toolkit = services_.toolkit;
  share.screens = environment_.capture.screen;
  share.captureLog = services_.captureLog;
  share.startCapture = [screenShare = screenShare_](ScreenShareFrame frame) { screenShare->start(std::move(frame)); };
  share.endCapture = [screenShare = screenShare_](bool emitScreenOff) { screenShare->end(emitScreenOff); };
  share.reportShare = coreShareReport(session_);
  share.testState = services_.shareTestState;
  if (auto watch = browserWatch_) {
    share.browserPid = [watch] { return watch->browserPid(); };
  }
  shareTracker_ = std::make_unique<ZoomScreenShareTracker>(std::move(share), logger_, audioOnly_);
  if (browserWatch_) browserWatch_->start();
}

void ZoomMeetingRecorder::syncScreenShare() {
  if (!shareTracker_) return;
  shareTracker_->syncLocalScreenShare(app_);
  shareTracker_->applyScreenShareState();
}

void ZoomMeetingRecorder::browserTitleChanged() {
  if (!shareTracker_ || !session_->router()->isRecording()) return;
  if (shareTracker_->screensharingLocally() || shareTracker_->browserTabShareSeen()) syncScreenShare();
}

void ZoomMeetingRecorder::frameSyncStep() {
  // One reading of the trees per tick: the roster and mute scrapes ask each
  // element once.
  AXUIWrapper::withTraversalCache([&] {
    syncFramesAndActiveSpeaker();
    syncMuteState();
  });
}

void ZoomMeetingRecorder::statusSyncStep() {
  logger_.debug("Syncing...");
  syncScreenShare();
  emitMeetingUpdated();
}

void ZoomMeetingRecorder::periodicDump() { dumps_->periodic(pidOf(app_)); }

std::optional<std::int32_t> ZoomMeetingRecorder::dumpPid() const {
  return meetingProcessId(app_, firstWindow(windows_));
}

void ZoomMeetingRecorder::storeWindows(const std::vector<ZoomWindow>& windows) {
  windows_ = windows;
  app_ = applicationOf(firstWindow(windows));
  firstWindowPid_.store(pidOf(firstWindow(windows)).value_or(-1));
}

void ZoomMeetingRecorder::updateMainWindows(const std::vector<ZoomWindow>& windows, bool force) {
  std::weak_ptr<ZoomMeetingRecorder> weak = weak_from_this();
  session_->strand().post([weak, windows, force] {
    auto self = weak.lock();
    if (!self || (!force && windows == self->windows_)) return;
    self->storeWindows(windows);
    if (!self->session_->router()->isRecording()) {
      self->logger_.info("Skipping updateMainWindows because recording is not active");
      return;
    }
    self->rebuildCapture();
  });
}

void ZoomMeetingRecorder::rebuildCapture() {
  const auto targets = windowsToCapture(windows_);
  if (audioOnly_ || targets.empty()) {
    capture_->captureSystemAudio();
  } else {
    std::vector<CaptureWindowPtr> windows;
    for (const auto& window : targets) {
      if (window.element) windows.push_back(captureWindowOf(window.element->element()));
    }
    capture_->captureWindows(windows, /*includeChildWindows=*/true);
  }
  syncFramesAndActiveSpeaker();
  syncMuteState();
  if (shareTracker_) shareTracker_->syncLocalScreenShare(app_);
}

void ZoomMeetingRecorder::syncFramesAndActiveSpeaker() {
  logger_.debug("Syncing client frames and active speaker");
  ZoomSyncInput input;
  if (app_) input.localName = scraper_->scrapeLocalUserName(*app_);
  input.windows = scanZoomWindows(windows_, *scraper_);
  input.unmuted = app_ && scraper_->isNotMuted(*app_);
  input.audioOnly = audioOnly_;
  if (audioOnly_ && environment_.outputVolume) {
    input.outputSilent = updateVolumeZeroState(*environment_.outputVolume, logger_, lastSystemOutputVolumeZero_);
  }
  const ZoomSyncFlags flags{KestrelMeetingRecorder::isDiarizationV2Enabled(),
                            KestrelMeetingRecorder::isDiarizationCascadeEnabled(),
                            KestrelMeetingRecorder::isDiarizationMultichannelEnabled(),
                            KestrelMeetingRecorder::isDiarizationUnknownEnabled()};
  applySyncPlan(sync_->run(input, flags));
}

void ZoomMeetingRecorder::applySyncPlan(const ZoomSyncPlan& plan) {
  if (plan.dropped > 0 && !reportedDroppedIds_) {
    reportedDroppedIds_ = true;
    logger_.warn("Dropped " + std::to_string(plan.dropped) + " participants whose ids do not fit in 32 bits");
  }
  dedicatedRemoteScreenShareWindow_ =
      plan.dedicatedShareWindow && *plan.dedicatedShareWindow < windows_.size()
          ? windows_[*plan.dedicatedShareWindow].element
          : nullptr;
  screensharingRemotely_ = plan.screensharingRemotely;
  if (shareTracker_) shareTracker_->updateRemoteShare(screensharingRemotely_, dedicatedRemoteScreenShareWindow_);
  KestrelBridge& bridge = session_->bridge();
  KestrelMeetingRecorder& recorder = session_->recorder();
  bridge.is_far_stream_active(plan.farStreamActive);
  recorder.syncParticipants(plan.participants);
  if (plan.rects) recorder.setMixedVideoRects(*plan.rects);
  localUser_ = plan.localUser;
  if (localUser_) recorder.updateHostSpeakerName(localUser_->name);
  for (const auto& update : plan.hostUpdates) bridge.on_participant_update(update.id, update.name, update.isHost, "{}");
  if (plan.guestName) recorder.updateGuestSpeakerName(*plan.guestName);
  // With fewer than three participants the set of speakers is cleared after
  // the mode; otherwise it is told first.
  const bool few = plan.participants.size() < 3;
  if (plan.speakerSet && !few) recorder.handleActiveSpeakerSetChange(0, *plan.speakerSet);
  bridge.on_set_active_speaker_detection_mode(plan.mode);
  if (plan.resetSpeakerDedupe) recorder.resetActiveSpeakerDedupeState();
  if (plan.speaker) recorder.handleActiveSpeakerChange(*plan.speaker);
  if (plan.speakerSet && few) recorder.handleActiveSpeakerSetChange(0, *plan.speakerSet);
}

void ZoomMeetingRecorder::syncMuteState() {
  if (!app_) return;
  const bool unmuted = scraper_->isNotMuted(*app_);
  if (microphone_) microphone_->setEnabled(unmuted);
  session_->recorder().setNearAudioEnabled(unmuted);
}

void ZoomMeetingRecorder::emitMeetingUpdated() {
  for (const auto& window : windows_) {
    if (!window.element) continue;
    const auto title = scraper_->scrapeMeetingTitle(*window.element);
    if (!title) continue;
    const auto& meeting = session_->meeting();
    if (title == meeting->title()) return;
    meeting->setTitle(title);
    environment_.events->sendEvent(PlenumSdkEvent("meeting-updated", *meeting));
    return;
  }
}

void ZoomMeetingRecorder::end(RecordingStopReason reason) {
  std::optional<std::int32_t> pid;
  endMeetingRecording(*session_, reason,
                      {"ZoomMeetingRecorder",
                       [&] {
                         loops_->stop();
                         RecorderDevices devices;
                         if (capture_) devices.capturers = capture_->release();
                         devices.microphone = std::move(microphone_);
                         devices.screenShare = std::move(screenShare_);
                         if (auto watch = std::move(browserWatch_)) devices.endFirst = [watch] { watch->end(); };
                         shareTracker_.reset();
                         pid = dumpPid();
                         if (reason == RecordingStopReason::error || reason == RecordingStopReason::meetingClosed) {
                           session_->recorder().screenShareStopped();
                         }
                         return devices;
                       },
                       [&] { dumps_->close(pid); }});
}

}  // namespace plenum
