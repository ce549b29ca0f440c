#include "plenum/platforms/platform_recorders.h"

#include "base/serial_queue.h"
#include "platform/platform.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/desktop/whole_desktop_recorder.h"
#include "plenum/frame/recorder_environment.h"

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

  HostRecorders recorders;
  recorders.detectors.create = [environment](const PlenumDesktopSdkConfig& config, EventSink& events) {
    RecorderEnvironment withEvents = environment;
    withEvents.events = &events;
    Detectors made;
    made.wholeDesktop = WholeDesktopRecorder::create(config, withEvents);
    return made;
  };
  return recorders;
}

}  // namespace plenum
