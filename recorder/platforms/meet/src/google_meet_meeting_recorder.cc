#include "plenum/meet/google_meet_meeting_recorder.h"

#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/core/desktop_sdk_error.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/kestrel_meeting_recorder.h"
#include "plenum/core/plenum_sdk_event.h"
#include "plenum/frame/core_share_report.h"
#include "plenum/frame/meeting_capture.h"
#include "plenum/frame/meeting_process.h"
#include "plenum/frame/owner_call.h"
#include "plenum/frame/recorder_maker.h"
#include "plenum/frame/recording_end.h"
#include "plenum/frame/recording_start.h"
#include "plenum/meet/google_meet_window_change.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/screenshare/screen_share_recorder.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCategory = "GoogleMeetMeetingRecorder";
constexpr const char* kQueue = "google-meet-meeting-recorder";
constexpr base::Duration kFramePeriod = 500ms;
constexpr base::Duration kSharePeriod = 1s;

std::shared_ptr<AXUIWrapper> firstWindow(const std::vector<GoogleMeetWindow>& windows) {
  return windows.empty() ? nullptr : windows.front().window;
}

}  // namespace

std::shared_ptr<GoogleMeetMeetingRecorder> GoogleMeetMeetingRecorder::create(const RecorderEnvironment& environment,
                                                                             Services services,
                                                                             GoogleMeetRecordingRequest request) {
  if (!services.toolkit) throw DesktopSdkError("Recording Google Meet calls needs the accessibility toolkit");
  std::shared_ptr<GoogleMeetMeetingRecorder> recorder(
      new GoogleMeetMeetingRecorder(environment, std::move(services), std::move(request)));
  const auto& r = recorder->request_;
  const auto bridgePid = meetingProcessId(nullptr, firstWindow(r.windows), r.targetPid);
  recorder->session_ = RecordingSession::create(
      environment, RecordingSession::Options{r.meeting, r.config, r.uploadToken, r.realtimeEndpoints, "google_meet",
                                             bridgePid, kQueue, recorder->logger_, r.onDone, r.onError});
  auto& session = *recorder->session_;
  std::weak_ptr<RecordingSession> ids = recorder->session_;
  recorder->scraper_ = std::make_shared<GoogleMeetScraper>(
      recorder->services_.toolkit->scraping(),
      [ids](const std::string& key) -> std::int64_t {
        auto live = ids.lock();
        return live ? live->recorder().getIdForString("participants", key) : 0;
      },
      environment.capture.logContext);
  recorder->route_ = std::make_shared<GoogleMeetCaptureRoute>(session.router(),
                                                              environment.queue("google-meet-frame-buffer"),
                                                              recorder->logger_, environment.capture.clock);
  // The dumps read the call's windows only: the browser's other windows and
  // tabs are none of the recording's business.
  recorder->dumps_ = std::make_unique<UiDumps>(UiDumps::Options{environment.glimpse, environment.uiDumpPath,
                                                                r.applicationTitle, "google_meet", "Google Meet",
                                                                recorder->logger_, session.weakBridge(), true});
  recorder->shareRoute_ = std::make_shared<ScreenShareRoute>(session.router(), session.weakBridge());
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = recorder;
  GoogleMeetLocalShare::Services share;
  share.scrapes = GoogleMeetLocalShare::scrapesOf(recorder->services_.toolkit, recorder->scraper_);
  share.screens = environment.capture.screen;
  share.picker = r.mediaPicker;
  // The share capture exists from the join on; the share runs on the strand.
  share.startCapture = [weak](ScreenShareFrame frame) {
    auto self = weak.lock();
    if (self && self->screenShare_) self->screenShare_->start(std::move(frame));
  };
  share.endCapture = [weak](bool emitScreenOff) {
    auto self = weak.lock();
    if (self && self->screenShare_) self->screenShare_->end(emitScreenOff);
  };
  share.reportShare = coreShareReport(recorder->session_);
  if (isTestMode()) share.testState = [] { return readDiagnosticLogState(); };
  recorder->share_ = std::make_unique<GoogleMeetLocalShare>(std::move(share), recorder->logger_);
  recorder->loops_ = std::make_unique<RecorderLoops>(session);
  recorder->windows_ = r.windows;
  const auto callWindows = windowIdsOf(recorder->windows_);
  recorder->dumps_->setCallWindows({callWindows.begin(), callWindows.end()});
  recorder->app_ = applicationOf(firstWindow(r.windows));
  return recorder;
}

GoogleMeetRecordingMaker GoogleMeetMeetingRecorder::maker(const RecorderEnvironment& environment, Services services) {
  return recorderMaker<GoogleMeetMeetingRecorder>(environment, std::move(services));
}

GoogleMeetMeetingRecorder::GoogleMeetMeetingRecorder(const RecorderEnvironment& environment, Services services,
                                                     GoogleMeetRecordingRequest request)
    : environment_(environment),
      services_(std::move(services)),
      request_(std::move(request)),
      logger_(environment.logger(kCategory, request_.meeting->meetingId())) {
  logger_.info("GoogleMeetMeetingRecorder initialized.");
}

GoogleMeetMeetingRecorder::~GoogleMeetMeetingRecorder() {
  // A recorder dropped while it records still lets go of its devices.
  if (session_) end(RecordingStopReason::standard);
  logger_.info("Deinitializing GoogleMeetMeetingRecorder");
}

void GoogleMeetMeetingRecorder::start(bool hasSystemAudioPermission) {
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  startMeetingRecording(environment_, session_,
                        {[&](const CallSetupChoices& choices) {
                           audioOnly_ = choices.audioOnly;
                           shouldUseCoreAudio_ = hasSystemAudioPermission && choices.audioOnly;
                           shouldUseHDRes_ = choices.highResolution;
                         },
                         ownerCall(weak, &GoogleMeetMeetingRecorder::join),
                         "google_meet",
                         [weak]() -> std::optional<std::int32_t> {
                           auto self = weak.lock();
                           if (!self) return std::nullopt;
                           return self->session_->strand().call([&] { return pidOf(firstWindow(self->windows_)); });
                         }});
}

void GoogleMeetMeetingRecorder::join() {
  syncMicState();
  session_->recorder().start();
  session_->router()->start();
  const std::string meetingId = request_.meeting->meetingId();
  auto videoEvents = videoCaptureEvents(environment_.events, request_.meeting);
  capturers_ = std::make_unique<GoogleMeetCapturers>(
      GoogleMeetCapturers::Options{environment_.capture, route_, session_->router(), meetingId, audioOnly_,
                                   shouldUseHDRes_, shouldUseCoreAudio_, std::move(videoEvents.changed),
                                   std::move(videoEvents.failed)},
      logger_);
  applyWindows(windows_, true, true);
  microphone_ = MicDeviceRecorder::create(environment_.capture, session_->router(), meetingId, hostPid());
  screenShare_ = ScreenShareRecorder::create(environment_.capture, shareRoute_, shareRoute_, meetingId, shouldUseHDRes_);
  // Without the browser's own process a dump by name could read another
  // browser's windows.
  if (const auto pid = hostPid()) {
    dumps_->start(pid);
  } else {
    logger_.info("Skipping start UI recording: no browser process");
  }
  startLoops();
  session_->bridge().on_set_active_speaker_detection_mode(ActiveSpeakerDetectionMode::disabled);
}

void GoogleMeetMeetingRecorder::startLoops() {
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  loops_->start(weak, kSharePeriod, &GoogleMeetMeetingRecorder::shareSyncStep);
  loops_->start(weak, kFramePeriod, &GoogleMeetMeetingRecorder::frameSyncStep);
  loops_->start(weak, UiDumps::kPeriod, &GoogleMeetMeetingRecorder::periodicDump);
}

void GoogleMeetMeetingRecorder::frameSyncStep() {
  // One reading of the trees per tick: the roster, share and microphone
  // scrapes ask each element once.
  AXUIWrapper::withTraversalCache([&] {
    syncFramesAndActiveSpeaker();
    syncMicState();
  });
}

void GoogleMeetMeetingRecorder::shareSyncStep() {
  logger_.localDebug("Syncing...");
  syncLocalScreenShare();
  share_->syncCoreScreenShareState(audioOnly_);
}

void GoogleMeetMeetingRecorder::periodicDump() { dumps_->periodic(pidOf(app_)); }

void GoogleMeetMeetingRecorder::updateMainWindows(const std::vector<GoogleMeetWindow>& windows, bool isOnMeetTab,
                                                  bool force) {
  std::weak_ptr<GoogleMeetMeetingRecorder> weak = weak_from_this();
  session_->strand().post([weak, windows, isOnMeetTab, force] {
    if (auto self = weak.lock()) self->applyWindows(windows, isOnMeetTab, force);
  });
}

void GoogleMeetMeetingRecorder::onTabVisibilityResolutionPending() { route_->delay().tabVisibilityPending(); }

void GoogleMeetMeetingRecorder::onTabConfirmed(base::MonotonicTime readStart) {
  route_->delay().tabConfirmed(readStart);
}

void GoogleMeetMeetingRecorder::onTabVisibilityChanged(bool isOnMeetTab) {
  route_->delay().tabVisibilityChanged(isOnMeetTab);
}

void GoogleMeetMeetingRecorder::applyWindows(std::vector<GoogleMeetWindow> windows, bool isOnMeetTab, bool force) {
  if (!force && windows == windows_) return;
  const auto change = GoogleMeetWindowChange::between(windows_, windows);
  if (change.toRegularWindow) logger_.info("Transitioning to regular window");
  if (change.toPictureInPicture) logger_.info("Transitioning to PIP");
  windows_ = std::move(windows);
  app_ = applicationOf(firstWindow(windows_));
  if (auto ids = windowIdsOf(windows_); !ids.empty()) {
    dumps_->setCallWindows({ids.begin(), ids.end()});
    cachedMeetingWindowIds_ = std::move(ids);
  }
  route_->delay().windowsChanged(change);
  if (!session_->router()->isRecording()) {
    logger_.info("Skipping updateMainWindows because recording is not active");
    return;
  }
  capturers_->restart(windows_);
  route_->delay().capturersRestarted(change, isOnMeetTab);
  syncFramesAndActiveSpeaker();
  syncLocalScreenShare();
  syncMicState();
}

void GoogleMeetMeetingRecorder::syncLocalScreenShare() {
  share_->syncLocalScreenShare({windows_, app_, hostPid().value_or(0), request_.applicationTitle, audioOnly_});
}

void GoogleMeetMeetingRecorder::syncFramesAndActiveSpeaker() {
  logger_.localDebug("Syncing client frames and active speaker");
  GoogleMeetScrapeTickInput input;
  input.screensharingLocally = share_->sharingLocally();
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
  share_->setSharingRemotely(tick_.screensharingRemotely);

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
  return meetingProcessId(app_, firstWindow(windows_), request_.targetPid);
}

void GoogleMeetMeetingRecorder::end(RecordingStopReason reason) {
  // Frames still held leave first, as the blanking state says, while the
  // router still takes them.
  route_->delay().drain();
  std::optional<std::int32_t> dumpPid;
  endMeetingRecording(*session_, reason,
                      {"GoogleMeetMeetingRecorder",
                       [&] {
                         loops_->stop();
                         dumpPid = hostPid();
                         RecorderDevices devices;
                         devices.screenShare = std::move(screenShare_);
                         devices.microphone = std::move(microphone_);
                         if (capturers_) devices.capturers = capturers_->release();
                         // A recording cut short by an error or the call's
                         // close tells the core that any share it heard of
                         // is over.
                         if (reason == RecordingStopReason::error || reason == RecordingStopReason::meetingClosed) {
                           session_->recorder().screenShareStopped();
                         }
                         return devices;
                       },
                       // Taken on the caller's thread, which waits for it.
                       // Without the browser's own process a dump by name
                       // could read another browser's windows.
                       [&] {
                         if (dumpPid) {
                           dumps_->closeSync(dumpPid);
                         } else {
                           logger_.info("Skipping close UI recording: no browser process");
                         }
                       }});
}

}  // namespace plenum
