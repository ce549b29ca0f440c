#include "plenum/frame/screen_share_route.h"

#include "plenum/core/kestrel_bridge.h"
#include "plenum/frame/media_router.h"

namespace plenum {

void ScreenShareRoute::handleScreenBuffer(std::shared_ptr<const platform::PixelBuffer> frame,
                                          std::int64_t timestampNs, std::int64_t durationNs) {
  if (auto router = router_.lock()) router->handleScreenBuffer(std::move(frame), timestampNs, durationNs);
}

void ScreenShareRoute::onParticipantScreenOn(std::int64_t participantId) {
  if (auto bridge = bridge_.lock()) bridge->on_participant_screen_on(participantId);
}

void ScreenShareRoute::onParticipantScreenOff(std::int64_t participantId) {
  if (auto bridge = bridge_.lock()) bridge->on_participant_screen_off(participantId);
}

}  // namespace plenum
