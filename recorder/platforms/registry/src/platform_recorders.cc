#include "plenum/platforms/platform_recorders.h"

#include "base/environment.h"
#include "base/http_client.h"
#include "base/runtime_dir.h"
#include "base/serial_queue.h"
#include "platform/accessibility.h"
#include "platform/platform.h"
#include "plenum/accessibility/ax_toolkit.h"
#include "plenum/accessibility/ax_tree_dump.h"
#include "plenum/accessibility/ax_ui_wrapper.h"
#include "plenum/accessibility/chromium_ax_guard.h"
#include "plenum/accessibility/system_readers.h"
#include "plenum/accessibility/ui_scraping_service.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/desktop/whole_desktop_recorder.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/meet/google_meet_chromium_recorder.h"
#include "plenum/meet/google_meet_meeting_recorder.h"
#include "plenum/slack/slack_recorder.h"
#include "plenum/readers/diagnostic_log_state.h"
#include "plenum/readers/reader_environment.h"
#include "plenum/slack/udp_socket_probe.h"
#include "plenum/screenshare/desktop_media_picker_observer.h"
#include "plenum/teams/teams_meeting_recorder.h"
#include "plenum/teams/teams_scraper.h"
#include "plenum/teams/teams_web_recorder.h"
#include "plenum/zoom/zoom_client_version.h"
#include "plenum/zoom/zoom_install_detector.h"
#include "plenum/zoom/zoom_meeting_recorder.h"
#include "plenum/zoom/zoom_recorder.h"
#include "plenum/zoom/zoom_scraper.h"
#include "plenum/zoom/zoom_scraping_logic.h"
#include "plenum/zoom/zoom_screen_share_tracker.h"
#include "plenum/zoom/zoom_url_finder.h"
#include "plenum/zoom/zoom_web_recorder.h"
#include "plenum/uirecorder/glimpse_service.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {
namespace {

// The thread compliance messages are sent on: each send blocks for up to a
// minute, which no shared thread should.
base::ThreadPool& chatThread() {
  static base::ThreadPool* thread = new base::ThreadPool(1);  // lives as long as the process
  return *thread;
}

// The recorders' UI dumps: the UI recorder library, dumping into the
// private runtime directory like the host's dump commands.
void addUiDumps(RecorderEnvironment& environment, const HostServices& services) {
  auto directory = base::privateRuntimeDir("plenum");
  if (!directory.ok() || !services.accessibility) {
    environment.logger("GlimpseService").error("UI dumps are unavailable: " +
                                               (directory.ok() ? std::string("no accessibility toolkit")
                                                               : directory.error().message));
    return;
  }
  GlimpseService::Options glimpse;
  glimpse.logContext = services.logContext;
  // The toolkit lives as long as the process.
  glimpse.pidsByName = [toolkit = services.accessibility](const std::string& name) {
    return toolkit->scraping().getPidsForProcessName(name);
  };
  glimpse.shouldBlockAx = [toolkit = services.accessibility](int pid, const std::string& site) {
    return toolkit->guard().shouldBlockAx(pid, site);
  };
  environment.glimpse = GlimpseService::create(std::move(glimpse));
  auto dumps = std::make_shared<AxTreeDump>(*services.accessibility, *directory);
  environment.uiDumpPath = [dumps](std::string_view processName) { return dumps->generateDumpPath(processName); };
}

// The harness's state in test mode under the development switch (the file
// in the private runtime directory, read afresh at each call); unset
// otherwise.
std::function<std::optional<DiagnosticLogState>()> harnessTestState() {
  auto directory = base::privateRuntimeDir("plenum");
  if (!directory.ok()) return {};
  return developmentTestState(base::processEnvironment(), *directory);
}

// The back-off pollers' idle time of the user in test mode under the
// development switch: the harness's "mouse_idle_ms"; unset otherwise.
std::function<std::optional<std::int64_t>()> testMouseIdleMs() {
  auto testState = harnessTestState();
  if (!testState) return {};
  return [testState]() -> std::optional<std::int64_t> {
    const auto state = testState();
    return state ? state->mouseIdleMs : std::nullopt;
  };
}

// Every detector's microphone: the sound server's record streams; in test
// mode under the development switch, the harness's "mic_active" and
// "mic_health_state" instead. Test mode also makes the detectors and their
// microphone ignore PLENUM_DISABLE_MIC_MONITOR alike.
MicActivitySources micSources(const std::shared_ptr<MicHalMonitor>& microphone) {
  MicActivitySources sources{nullptr, microphone, isTestMode(), nullptr};
  if (auto testState = harnessTestState()) {
    sources.readDiagnosticState = [testState]() -> std::optional<MicDiagnosticState> {
      const auto state = testState();
      if (!state) return std::nullopt;
      return MicDiagnosticState{state->micHealthState, state->micActive};
    };
  }
  return sources;
}

// The Zoom in-meeting recorder's view of the client: its installed version
// and its processes.
ZoomMeetingRecorder::Services zoomRecordingServices(const HostServices& services, const RecorderEnvironment& environment) {
  ZoomMeetingRecorder::Services zoom;
  if (auto versions = services.platform.applicationVersions) {
    zoom.appVersion = [versions] { return applicationVersion(*versions, "us.zoom.xos"); };
  }
  if (auto toolkit = services.accessibility) {
    auto scraper = std::make_shared<ZoomTopLevelScraper>(toolkit, environment.logger("ZoomTopLevelScraper"));
    zoom.zoomPids = [scraper] { return scraper->findZoomPids(); };
    zoom.toolkit = toolkit;
  }
  zoom.shareTestState = harnessTestState();
  return zoom;
}

// The Zoom recordings' scraper: the provider's script for the installed
// client, fetched with its manifest afresh for each recording.
ZoomScraperMaker zoomScrapers(const std::shared_ptr<AxToolkit>& toolkit, const std::shared_ptr<base::HttpClient>& http,
                              const std::shared_ptr<LogContext>& logContext, const std::string& apiUrl) {
  static auto timers = std::make_shared<base::SerialQueue>("zoom-scraping-logic");
  if (!toolkit) return {};
  auto logic = std::make_shared<ZoomScrapingLogic>(
      ZoomScrapingLogic::Options{http, timers, ZoomScrapingLogic::baseUrlFor(apiUrl),
                                 ZoomScrapingLogic::developmentFolder(base::processEnvironment())});
  return ZoomScraper::maker(toolkit, logic,
                            [](const PlenumLogger& logger) {
                              return readZoomClientVersion(std::string(kDpkgStatusFile), logger);
                            },
                            logContext);
}

// The Teams web detectors' sources for one browser: its windows on the
// accessibility bus (none without a toolkit), its session files and stored
// Teams records, its accessibility switched on when it starts, its
// screen-share picker watched while it runs, and its meetings recorded.
TeamsWebRecorder::Sources teamsWebSources(const std::shared_ptr<AxToolkit>& toolkit, const CaptureEnvironment& capture,
                                          const ReaderEnvironment& readers,
                                          const std::shared_ptr<MicHalMonitor>& microphone,
                                          TeamsRecordingMaker recordings,
                                          const std::shared_ptr<platform::ApplicationVersions>& versions,
                                          const ChromiumAppInfo& browser) {
  TeamsWebRecorder::Sources sources;
  if (versions) sources.appVersion = [versions, id = browser.bundleId] { return applicationVersion(*versions, id); };
  sources.recordings = std::move(recordings);
  sources.microphone = micSources(microphone);
  sources.readers = readers;
  if (toolkit) {
    sources.windows = makeAccessibilityTeamsWebWindows(toolkit);
    sources.enableAccessibility = [toolkit](int pid) {
      AXUIWrapper(toolkit, toolkit->services().accessibility->application(pid))
          .setAttribute("AXEnhancedUserInterface", true);
    };
    sources.mediaPicker = [toolkit, capture](int pid) {
      return std::make_shared<DesktopMediaPickerObserver>(toolkit, capture, pid);
    };
  }
  return sources;
}

// The sources of one browser's Meet detector: its profiles, and its windows,
// the diagnosis probe and its calls' recordings over the accessibility
// toolkit (when there is one).
GoogleMeetRecorder::Sources meetSources(const RecorderEnvironment& environment, const ReaderEnvironment& readers,
                                        const std::shared_ptr<AxToolkit>& accessibility,
                                        const std::shared_ptr<platform::ApplicationVersions>& versions,
                                        const std::shared_ptr<MicHalMonitor>& microphone,
                                        const ChromiumAppInfo& browser) {
  GoogleMeetRecorder::Sources sources;
  if (versions) sources.appVersion = [versions, id = browser.bundleId] { return applicationVersion(*versions, id); };
  sources.microphone = micSources(microphone);
  sources.data = std::make_shared<ProfileMeetBrowserData>(readers, browser.applicationFolder, browser.bundleId,
                                                          environment.queue("google-meet-sessions-" +
                                                                            browser.applicationTitle));
  if (auto toolkit = accessibility) {
    sources.windows = std::make_shared<AccessibilityMeetWindows>(toolkit->scraping(), *environment.capture.clock,
                                                                 environment.logger("GoogleMeetRecorder"));
    sources.probe = GoogleMeetProbe::create({browser.applicationTitle, browser.bundleId,
                                             environment.queue("google-meet-probe-" + browser.applicationTitle),
                                             environment.capture.clock, environment.capture.logContext,
                                             &toolkit->scraping()});
    sources.axDisabled = [toolkit] { return toolkit->guard().isDisabled(); };
    sources.accessibility = toolkit->services().accessibility;
    sources.mediaPicker = [toolkit, capture = environment.capture](int pid) {
      return std::make_shared<DesktopMediaPickerObserver>(toolkit, capture, pid);
    };
    sources.recordings = GoogleMeetMeetingRecorder::maker(environment, {toolkit});
  }
  return sources;
}

}  // namespace

HostRecorders platformRecorders(const HostServices& services) {
  RecorderEnvironment environment;
  CaptureEnvironment& capture = environment.capture;
  capture.logContext = services.logContext;
  capture.audio = services.platform.audioCapture;
  capture.screen = services.platform.screenCapture;
  capture.processes = services.platform.processes;
  capture.workspace = services.platform.workspace;
  capture.bufferPool = AudioPCMBufferPool::create(capture.logger("AudioPCMBufferPool"));
  capture.clock = &services.clock;
  environment.http = services.http;
  environment.timers = &base::ThreadPool::shared();
  environment.outputVolume = services.platform.outputVolume;
  environment.pointer = services.platform.pointer;
  environment.testMouseIdleMs = testMouseIdleMs();
  environment.chat = services.chat;
  environment.chatQueue = std::make_shared<base::SerialQueue>("ChatSender.compliance", chatThread());
  addUiDumps(environment, services);

  // The sound server's record streams, watched once for every detector.
  auto microphone = MicHalMonitor::create(capture);
  auto udp = makeProcUdpSocketProbe();
  // Zoom: its windows on the accessibility bus, its join links in its logs.
  const auto readers = ReaderEnvironment::fromProcess(services.logContext);
  auto zoomWindows = services.accessibility
                         ? makeAccessibilityZoomWindows(services.accessibility, capture.logger("ZoomTopLevelScraper"))
                         : nullptr;
  auto zoomLinks = std::make_shared<ZoomUrlFinder>(ZoomUrlFinder::Options{
      readers.home, capture.logger("ZoomUrlFinder"), &services.clock, base::processEnvironment()("FLATPAK_ID").has_value()});

  const auto zoomRecording = zoomRecordingServices(services, environment);

  HostRecorders recorders;
  recorders.detectors.create = [environment, microphone, udp, zoomWindows, zoomLinks, zoomRecording,
                                toolkit = services.accessibility, readers, http = services.http,
                                logContext = services.logContext,
                                versions = services.platform.applicationVersions,
                                teamsShareTestState = harnessTestState()](
                                   const PlenumDesktopSdkConfig& config, EventSink& events,
                                   const DetectorSupport& support) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    withEvents.isEnteringSleep = support.isEnteringSleep;
    withEvents.diagnosticEvents = support.diagnosticEvents;
    Detectors made;
    if (zoomWindows) {
      auto recording = zoomRecording;
      recording.scrapers = zoomScrapers(toolkit, http, logContext, config.apiUrl);
      made.zoom = ZoomRecorder::create(config, withEvents,
                                       {micSources(microphone), zoomWindows, zoomLinks,
                                        ZoomMeetingRecorder::maker(withEvents, recording)});
    }
    made.wholeDesktop = WholeDesktopRecorder::create(config, withEvents);
    made.slack = SlackRecorder::create(config, withEvents, {micSources(microphone), udp});
    // The Teams app detector (TeamsRecorder) has nothing to find here: there
    // is no Teams desktop app on Linux; Teams runs in the browser.
    withEvents.logger("TeamsRecorder").info("Teams app detection is unavailable on Linux: there is no Teams desktop app");
    // Teams in Chromium-family browsers: meetings are detected and recorded
    // (read through the accessibility toolkit; without it recording is
    // refused with a clear error).
    TeamsRecordingMaker teamsRecordings;
    if (toolkit) {
      teamsRecordings =
          TeamsMeetingRecorder::maker(withEvents, {TeamsScraper::maker(toolkit), nullptr, versions, teamsShareTestState});
    }
    const bool chromiumAxOff = config.configBool("disable_chromium_ax").value_or(false);
    if (toolkit) toolkit->guard().initialize(chromiumAxOff);
    made.teamsWebChromium = std::make_shared<TeamsWebChromiumRecorder>(
        config, withEvents,
        [&](const ChromiumAppInfo& browser) {
          return teamsWebSources(toolkit, withEvents.capture, readers, microphone, teamsRecordings, versions, browser);
        },
        supportedChromiumApps(), chromiumAxOff);
    made.googleMeetChromium = std::make_shared<GoogleMeetChromiumRecorder>(
        config, withEvents, supportedChromiumApps(), [&](const ChromiumAppInfo& browser) {
          return meetSources(withEvents, readers, toolkit, versions, microphone, browser);
        });
    return made;
  };
  recorders.detectors.createZoomWeb = [environment, readers](const PlenumDesktopSdkConfig& config, EventSink& events,
                                                             const DetectorSupport& support) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    withEvents.isEnteringSleep = support.isEnteringSleep;
    return std::make_shared<ZoomWebChromiumRecorder>(config, withEvents, readers);
  };
  recorders.detectors.createZoomInstall = [environment, readers](const PlenumDesktopSdkConfig&, EventSink& events) {
    return ZoomInstallDetector::create({&events, environment.logger("ZoomInstallDetector"),
                                        environment.queue("ZoomInstallDetectorQueue"),
                                        desktopEntryInstallTest(readers.home, base::processEnvironment())});
  };
  recorders.resetAudioBufferPoolLog = [pool = environment.capture.bufferPool] { pool->resetOversizedAllocationLog(); };
  return recorders;
}

}  // namespace plenum
