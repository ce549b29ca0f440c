#pragma once
// SystemAudioTapCapturer: the far side of a meeting (everything the
// computer plays) tapped from the monitor of the default output, mixed down
// to mono by the sound server, read through a record stream of its own,
// and converted (libsoxr) to 32-bit float, 48000 Hz mono in pooled buffers
// for its SystemAudioCapturerDelegate, with the capture time.
//
// Start-up runs as one job on a serial start-up queue: it takes the tap
// (the monitor), creates the record stream, starts it and publishes both,
// checking after each step whether end() came meanwhile, and then destroys
// what it made itself. end() marks the capturer ended and tears down on the
// same queue, so it waits for a running start-up and never races its
// publication. Nothing is retried; the capturer runs once.
//
// Buffers are delivered on the platform's capture thread, in capture order.
// A buffer without a capture time takes its receipt time, with a
// rate-limited warning. Thread-safe.

#include <memory>

#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"

namespace plenum {

class SystemAudioTapCapturer final : public MediaCapturer {
 public:
  SystemAudioTapCapturer(const CaptureEnvironment& environment, std::weak_ptr<SystemAudioCapturerDelegate> delegate);
  ~SystemAudioTapCapturer() override;

  void start() override;
  void end() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plenum
