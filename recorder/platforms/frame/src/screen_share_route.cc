#include "plenum/frame/screen_share_route.h"

#include "plenum/core/kestrel_bridge.h"
#include "plenum/frame/media_router.h"

namespace plenum {

void ScreenShareRoute::handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame,
                                          std::int64_t timestampNs, std::int64_t durationNs) {
  auto router = router_.lock();
  if (!router || !frame) return;
  const auto width = static_cast<std::uint64_t>(frame->width());
  const auto height = static_cast<std::uint64_t>(frame->height());
  const auto bytesPerRow = static_cast<std::uint64_t>(frame->bytesPerRow());
  router->handleScreenBuffer(
      VideoFrame{width, height, bytesPerRow, PixelFormat::bgra, frame->data(), bytesPerRow * height, 0}, timestampNs,
      durationNs);
}

void ScreenShareRoute::onParticipantScreenOn(std::int64_t participantId) {
  if (auto bridge = bridge_.lock()) bridge->on_participant_screen_on(participantId);
}

void ScreenShareRoute::onParticipantScreenOff(std::int64_t participantId) {
  if (auto bridge = bridge_.lock()) bridge->on_participant_screen_off(participantId);
}

}  // namespace plenum
