#include "plenum/frame/recorder_devices.h"

#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/mic_device_recorder.h"
#include "plenum/frame/media_router.h"
#include "plenum/screenshare/screen_share_recorder.h"

namespace plenum {

void RecorderDevices::end(const MediaRouter& router, const PlenumLogger& logger) const {
  if (endFirst) endFirst();
  if (screenShare) screenShare->end(false);
  if (microphone) microphone->stop();
  for (const auto& capturer : capturers) capturer->end();
  router.logLostAudioBuffers(logger);
}

}  // namespace plenum
