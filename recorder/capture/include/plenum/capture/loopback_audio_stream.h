#pragma once
// LoopbackAudioStream: one stream of the computer's audio output (the
// monitor of the default output: every application's sound) at 48000 Hz,
// one channel. Every delivered block is copied into a pooled buffer,
// stamped with its capture time, duration and arrival time, and handed to
// the owner as a LoopbackAudioBuffer; the owner is also told when the
// desktop stops the stream on its own. Restarts, statistics and delivery to
// delegates are the owners' business (SystemAudioCapturer,
// MeetingAppMediaCapturer), which never restart the same object: they make
// a new one.
//
// startAudioStream() and stopAudioStream() are called by the owner, one at
// a time; the handlers run on the platform's capture thread and must only
// hand the work over. Thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "plenum/capture/audio_pcm_buffer_pool.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/occurrence_log.h"

namespace platform {
class AudioCaptureStream;
}

namespace plenum {

struct LoopbackAudioBuffer {
  // Frame length set to the sample count; owned by whoever ends up with it.
  AudioPCMBufferLeasePtr bufferLease;
  std::int64_t timestampNs = 0;
  std::int64_t durationNs = 0;
  std::int64_t bufferByteLength = 0;
  std::int64_t frameLength = 0;
  // Monotonic nanoseconds at arrival.
  std::uint64_t receivedAtNanoseconds = 0;
  bool isZeroFilled = false;
};

class LoopbackAudioStream : public std::enable_shared_from_this<LoopbackAudioStream> {
 public:
  using BufferHandler = std::function<void(LoopbackAudioBuffer buffer)>;
  using StoppedHandler = std::function<void(const std::shared_ptr<LoopbackAudioStream>& stream,
                                            const std::optional<base::Error>& error)>;

  static constexpr double kSampleRate = 48000;

  static std::shared_ptr<LoopbackAudioStream> create(const CaptureEnvironment& environment, PlenumLogger logger,
                                                     std::string queueLabel, BufferHandler audioBufferHandler,
                                                     StoppedHandler stoppedHandler);
  ~LoopbackAudioStream();

  // Starts capture; returns once the stream runs. A second call while
  // running only logs. Fails (nothing kept) when there is no output to
  // capture or the stream cannot start.
  base::Status startAudioStream();
  // Stops capture; a stop notice the stop itself causes is not passed on.
  base::Status stopAudioStream();

  const std::string& queueLabel() const { return queueLabel_; }

 private:
  LoopbackAudioStream(const CaptureEnvironment& environment, PlenumLogger logger, std::string queueLabel,
                      BufferHandler audioBufferHandler, StoppedHandler stoppedHandler);
  void handleAudio(const float* samples, std::uint32_t frames, std::uint32_t channels,
                   std::optional<std::int64_t> captureTimeNs);
  void handleStopped(const base::Error& error);

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const std::string queueLabel_;
  const BufferHandler audioBufferHandler_;
  const StoppedHandler stoppedHandler_;
  OccurrenceLog missingTimeLog_;

  std::mutex mutex_;
  std::unique_ptr<platform::AudioCaptureStream> stream_;
  std::optional<std::string> displayDescription_;
  std::atomic<bool> isStopping_{false};
};

// Whether every byte of the buffer's audio data is zero.
bool isAudioBufferZeroFilled(const AudioPCMBuffer& buffer);

}  // namespace plenum
