#pragma once
// MicAudioStream: the microphone that a meeting application is using,
// captured from the sound server, resampled to the requested rate when the
// device runs at another, with an optional gain, and handed out buffer by
// buffer with the time its first sample was captured.
//
// The device is the source that the target process (or one of its child
// processes) records from, else the default input. A poll every second
// follows the process onto another device; when the device cannot be
// restarted after a change the stream finishes with the error instead of
// falling silent.
//
// Each platform stream has a configuration of its own (format, converter,
// gain) that only its callback touches, so a reconfiguration never changes
// what a running callback reads. Configure, start, stop and every poll hold
// one lifecycle lock. Thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/executor.h"
#include "base/result.h"
#include "plenum/capture/audio_format.h"
#include "plenum/capture/audio_pcm_buffer.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/occurrence_log.h"

#include "platform/audio_capture.h"

namespace plenum {

struct HALInputDeviceInfo {
  std::uint32_t id = 0;
  std::string name;
  double nominalSampleRate = 0;
  bool operator==(const HALInputDeviceInfo&) const = default;
};

enum class InputDeviceSelectionSourceKind { process, defaultDevice };

struct InputDeviceSelection {
  std::uint32_t id = 0;
  InputDeviceSelectionSourceKind source = InputDeviceSelectionSourceKind::defaultDevice;
  // The process whose device was taken (source == process).
  int pid = 0;
  bool operator==(const InputDeviceSelection&) const = default;
};

struct MicAudioStreamError {
  enum class Kind { platform, unexpectedStreamFormat };
  Kind kind = Kind::platform;
  base::Error error;
  AudioStreamDescription expected;
  AudioStreamDescription actual;

  // "MicAudioStream audio error: <code> (<message>)" or
  // "MicAudioStream produced an unexpected stream format".
  std::string description() const;
  static MicAudioStreamError platformError(base::Error error);
};

class MicAudioStream : public std::enable_shared_from_this<MicAudioStream> {
 public:
  // A finished buffer in the delivered format and the monotonic time (ns)
  // its first sample was captured.
  using BufferHandler = std::function<void(std::shared_ptr<AudioPCMBuffer> buffer, std::int64_t captureTimeNs)>;
  using FinishHandler = std::function<void(const MicAudioStreamError& error)>;

  // Touches no device.
  static std::shared_ptr<MicAudioStream> create(const CaptureEnvironment& environment, double sampleRate,
                                                std::optional<int> targetPID, std::optional<float> customGain);
  ~MicAudioStream();

  // Configures and starts capture at once. Buffers go to `onBuffer` on the
  // capture thread; a failure of the start, or of a restart after a device
  // change, stops capture and calls `onFinish` once.
  void startAudioStream(BufferHandler onBuffer, FinishHandler onFinish);
  // Stops capture and the device poll; safe to call more than once.
  void stopAudioUnit();

  const AudioFormat& streamFormat() const { return streamFormat_; }
  std::optional<HALInputDeviceInfo> boundDevice() const;
  std::optional<InputDeviceSelection> lastInputDeviceSelection() const;

 private:
  struct Configuration;
  MicAudioStream(const CaptureEnvironment& environment, double sampleRate, std::optional<int> targetPID,
                 std::optional<float> customGain);

  base::Result<std::pair<InputDeviceSelection, platform::AudioSourceInfo>> resolveInputDevice();
  // The first microphone a record stream of the target (or of one of its
  // child processes) uses; none when it records from none.
  base::Result<std::optional<platform::AudioSourceInfo>> runningInputDeviceOf();
  bool belongsToTarget(int pid);
  std::optional<MicAudioStreamError> configureAndStartLocked();
  void disposeLocked();
  void finishLocked(const MicAudioStreamError& error);
  void startPollLocked();
  void schedulePoll(base::Duration delay);
  void poll();
  void logSelection(const InputDeviceSelection& selection, const HALInputDeviceInfo& device);
  void reportCallbackError(const Configuration& configuration, const std::string& message, std::uint32_t frames);
  void handleBlock(Configuration& configuration, const float* samples, std::uint32_t frames, std::uint32_t channels,
                   std::optional<std::int64_t> captureTimeNs);

  const CaptureEnvironment environment_;
  const PlenumLogger logger_;
  const std::optional<int> targetPID_;
  const std::optional<float> customGain_;
  const AudioFormat streamFormat_;
  const std::shared_ptr<base::Executor> inputDevicePollQueue_;
  OccurrenceLog inputCallbackErrorLog_;

  mutable std::mutex lifecycleLock_;
  std::unique_ptr<platform::AudioCaptureStream> stream_;
  std::optional<HALInputDeviceInfo> halInputDeviceInfo_;
  std::optional<InputDeviceSelection> lastInputDeviceSelection_;
  BufferHandler capturedFrameHandler_;
  FinishHandler finishHandler_;
  bool polling_ = false;
  base::ScopedTask pollTask_;
};

}  // namespace plenum
