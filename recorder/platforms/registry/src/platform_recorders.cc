#include "plenum/platforms/platform_recorders.h"

#include "base/serial_queue.h"
#include "platform/platform.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/mic_hal_monitor.h"
#include "plenum/desktop/whole_desktop_recorder.h"
#include "plenum/frame/recorder_environment.h"
#include "plenum/slack/slack_recorder.h"
#include "plenum/slack/udp_socket_probe.h"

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

  HostRecorders recorders;
  recorders.detectors.create = [environment, microphone, udp](const PlenumDesktopSdkConfig& config, EventSink& events) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    Detectors made;
    made.wholeDesktop = WholeDesktopRecorder::create(config, withEvents);
    made.slack = SlackRecorder::create(config, withEvents, {{nullptr, microphone, false, nullptr}, udp});
    return made;
  };
  return recorders;
}

}  // namespace plenum
