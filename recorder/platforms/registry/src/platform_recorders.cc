#include "plenum/platforms/platform_recorders.h"

#include <cstdlib>

#include "base/serial_queue.h"
#include "platform/platform.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/desktop/whole_desktop_recorder.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/slack/slack_recorder.h"
#include "plenum/readers/reader_environment.h"
#include "plenum/slack/udp_socket_probe.h"
#include "plenum/zoom/zoom_install_detector.h"
#include "plenum/zoom/zoom_recorder.h"
#include "plenum/zoom/zoom_url_finder.h"
#include "plenum/zoom/zoom_web_recorder.h"

namespace plenum {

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

  // The sound server's record streams, watched once for every detector.
  auto microphone = MicHalMonitor::create(capture);
  auto udp = makeProcUdpSocketProbe();
  // Zoom: its windows on the accessibility bus, its join links in its logs.
  const auto readers = ReaderEnvironment::fromProcess(services.logContext);
  auto zoomWindows = services.accessibility
                         ? makeAccessibilityZoomWindows(services.accessibility, capture.logger("ZoomTopLevelScraper"))
                         : nullptr;
  auto zoomLinks = std::make_shared<ZoomUrlFinder>(ZoomUrlFinder::Options{
      readers.home, capture.logger("ZoomUrlFinder"), &services.clock, std::getenv("FLATPAK_ID") != nullptr});

  HostRecorders recorders;
  recorders.detectors.create = [environment, microphone, udp, zoomWindows, zoomLinks](
                                   const PlenumDesktopSdkConfig& config, EventSink& events) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    Detectors made;
    // Zoom meetings are detected; their in-meeting recorder is not part of
    // this build, so recording one is refused with a clear error.
    if (zoomWindows) {
      made.zoom = ZoomRecorder::create(config, withEvents,
                                       {{nullptr, microphone, false, nullptr}, zoomWindows, zoomLinks, nullptr});
    }
    made.wholeDesktop = WholeDesktopRecorder::create(config, withEvents);
    made.slack = SlackRecorder::create(config, withEvents, {{nullptr, microphone, false, nullptr}, udp});
    return made;
  };
  recorders.detectors.createZoomWeb = [environment, readers](const PlenumDesktopSdkConfig& config, EventSink& events) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    return std::make_shared<ZoomWebChromiumRecorder>(config, withEvents, readers);
  };
  recorders.detectors.createZoomInstall = [environment, readers](const PlenumDesktopSdkConfig&, EventSink& events) {
    auto variable = [](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return ZoomInstallDetector::create({&events, environment.logger("ZoomInstallDetector"),
                                        environment.queue("ZoomInstallDetectorQueue"),
                                        desktopEntryInstallTest(readers.home, variable)});
  };
  return recorders;
}

}  // namespace plenum
