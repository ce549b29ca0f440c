#pragma once
// RecorderDevices: what an in-meeting recorder lets go of when its
// recording ends, taken out on its strand and ended afterwards off the
// caller's thread, in this order: `endFirst` (a platform's own watcher),
// the screen-share capture (without a screen-off frame), the microphone,
// the capturers in their order; then the router's lost-audio line
// ("Dropped <n> audio buffers during shutdown").
//
// A plain value; end() runs once, on whichever thread tears down.

#include <functional>
#include <memory>
#include <vector>

#include "plenum/logging/plenum_logger.h"

namespace plenum {

class MediaCapturer;
class MediaRouter;
class MicDeviceRecorder;
class ScreenShareRecorder;

struct RecorderDevices {
  std::function<void()> endFirst;
  std::shared_ptr<ScreenShareRecorder> screenShare;
  std::shared_ptr<MicDeviceRecorder> microphone;
  std::vector<std::shared_ptr<MediaCapturer>> capturers;

  void end(const MediaRouter& router, const PlenumLogger& logger) const;
};

}  // namespace plenum
