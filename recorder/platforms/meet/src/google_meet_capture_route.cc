#include "plenum/meet/google_meet_capture_route.h"

namespace plenum {
namespace {

class RouterOutput final : public GoogleMeetFrameDelay::Output {
 public:
  explicit RouterOutput(std::shared_ptr<MediaRouter> router) : router_(std::move(router)) {}
  bool routesVideo() const override { return router_->routesVideo(); }
  void sendMixedVideo(const VideoFrame& frame, std::int64_t timestampNs, std::int64_t durationNs) override {
    router_->handleMixedVideoBuffer(frame, timestampNs, durationNs);
  }

 private:
  const std::shared_ptr<MediaRouter> router_;
};

}  // namespace

GoogleMeetCaptureRoute::GoogleMeetCaptureRoute(std::shared_ptr<MediaRouter> router,
                                               std::shared_ptr<base::Executor> frameQueue, PlenumLogger logger,
                                               const base::Clock* clock)
    : router_(router),
      delay_(GoogleMeetFrameDelay::create(std::move(frameQueue), std::make_shared<RouterOutput>(std::move(router)),
                                          std::move(logger), clock)) {}

void GoogleMeetCaptureRoute::handleMixedVideoBuffer(std::shared_ptr<const platform::PixelBuffer> frame,
                                                    std::int64_t timestampNs, std::int64_t durationNs) {
  if (auto held = HeldVideoFrame::of(std::move(frame))) delay_->push(std::move(*held), timestampNs, durationNs);
}

void GoogleMeetCaptureRoute::handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                                      std::int64_t durationNs) {
  router_->handleSpeakerAudioBuffer(std::move(bufferLease), timestampNs, durationNs);
}

void GoogleMeetCaptureRoute::updateMixedContentPlacement(const std::optional<MixedContentPlacement>& placement) {
  router_->updateMixedContentPlacement(placement);
}

}  // namespace plenum
