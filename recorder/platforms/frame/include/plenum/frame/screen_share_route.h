#pragma once
// ScreenShareRoute: where a recording's ScreenShareRecorder delivers. The
// shared screen's frames go to the recording's MediaRouter as the screen
// stream (while it routes), and the share's on and off notices to the
// recording's core bridge. The recorder owns the route; the share recorder
// holds it weakly, and the route holds router and bridge weakly, so a late
// frame or notice after the recording went reaches nobody. Thread-safe.

#include <cstdint>
#include <memory>

#include "plenum/screenshare/screen_share_recorder.h"

namespace plenum {

class KestrelBridge;
class MediaRouter;

class ScreenShareRoute final : public ScreenShareDelegate, public ScreenShareNotices {
 public:
  ScreenShareRoute(std::weak_ptr<MediaRouter> router, std::weak_ptr<KestrelBridge> bridge)
      : router_(std::move(router)), bridge_(std::move(bridge)) {}

  void handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame, std::int64_t timestampNs,
                          std::int64_t durationNs) override;
  void onParticipantScreenOn(std::int64_t participantId) override;
  void onParticipantScreenOff(std::int64_t participantId) override;

 private:
  const std::weak_ptr<MediaRouter> router_;
  const std::weak_ptr<KestrelBridge> bridge_;
};

}  // namespace plenum
