#pragma once
// SystemAudioCapturer: the far side of a call as the computer's audio
// output, through one LoopbackAudioStream, forwarded buffer by buffer to a
// SystemAudioCapturerDelegate with per-buffer statistics. A stream the
// desktop stops on its own is restarted two seconds later, at most five
// times per start(), resetting the capture service before the third, fourth
// and fifth restart.
//
// The state lives on one serial queue (the actor). A lifecycle version,
// raised by every start() and end(), lets a delayed restart or a late stream
// see that it belongs to an earlier start and give up: an old restart never
// brings a stream back after end(), nor adds a second stream after a new
// start(). Buffers reach the delegate on that queue, in capture order;
// after end() has returned nothing more is delivered. They wait for the
// queue in a bounded hand-off (256 buffers); beyond it they are dropped
// with a rate-limited error line.
//
// start() returns at once; end() returns once the stream is stopped (called
// on the capturer's own queue it runs inline). Thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/loopback_audio_stream.h"

namespace plenum {

class BufferMetricsService;

class SystemAudioCapturer final : public MediaCapturer {
 public:
  SystemAudioCapturer(const CaptureEnvironment& environment, std::weak_ptr<SystemAudioCapturerDelegate> delegate,
                      const std::string& windowId);
  ~SystemAudioCapturer() override;

  void start() override;
  void end() override;

  class Actor;

 private:
  std::shared_ptr<Actor> actor_;
};

}  // namespace plenum
