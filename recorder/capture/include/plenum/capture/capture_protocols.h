#pragma once
// The protocols through which capturers and in-meeting recorders meet.
// Audio travels as 32-bit float, 48000 Hz mono buffers in leases: from the
// call on the delegate owns the lease and releases it once the samples are
// handed on (a capturer whose delegate is gone releases it itself).
// Timestamps are nanoseconds of the monotonic clock at which the first
// sample was captured; durations are the length of the buffer's audio.

#include <cstdint>

#include "plenum/capture/audio_pcm_buffer_pool.h"

namespace plenum {

class MicDeviceRecorder;

// A capture facade: start() begins capturing and delivering to its
// delegate, end() stops for good.
class MediaCapturer {
 public:
  virtual ~MediaCapturer() = default;
  virtual void start() = 0;
  virtual void end() = 0;
};

// Receives the far side of a meeting: system or application output audio.
// Held weakly by the capturers.
class SystemAudioCapturerDelegate {
 public:
  virtual ~SystemAudioCapturerDelegate() = default;
  virtual void handleSpeakerAudioBuffer(AudioPCMBufferLeasePtr bufferLease, std::int64_t timestampNs,
                                        std::int64_t durationNs) = 0;
};

// Receives the local microphone. Held weakly by the recorder.
class MicDeviceDelegate {
 public:
  virtual ~MicDeviceDelegate() = default;
  virtual void handleDeviceAudioBuffer(AudioPCMBufferLeasePtr bufferLease, MicDeviceRecorder& capturer,
                                       std::int64_t timestampNs, std::int64_t durationNs) = 0;
};

// Nanoseconds of `frames` frames at 48000 Hz, truncated.
inline std::int64_t durationOf48kFrames(std::uint32_t frames) {
  return static_cast<std::int64_t>(frames) * 1'000'000'000 / 48000;
}

}  // namespace plenum
