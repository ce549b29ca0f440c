#pragma once
// MicDeviceRecorder: captures the microphone that the meeting application
// uses (a MicAudioStream at 48000 Hz mono) and delivers every buffer to its
// MicDeviceDelegate, in capture order, on its own serial queue, stamped
// with the time it was captured. While disabled (the local participant
// muted) it keeps capturing and delivers silence with the real timing.
// Buffers wait for the queue in a bounded hand-off; beyond it they are
// dropped with a (rate-limited) line. A capture failure is logged; the
// recorder is not restarted. Started at creation, stopped once by stop()
// or destruction. Thread-safe.

#include <memory>
#include <optional>
#include <string>

#include "plenum/capture/bounded_handoff.h"
#include "plenum/capture/buffer_drop_log.h"
#include "plenum/capture/capture_environment.h"
#include "plenum/capture/capture_protocols.h"
#include "plenum/capture/mic_audio_stream.h"

namespace plenum {

class MicDeviceRecorder : public std::enable_shared_from_this<MicDeviceRecorder> {
 public:
  // At most this many buffers (about 2.5 s of 10 ms blocks) wait for the
  // delegate.
  static constexpr std::size_t kMaxPendingBuffers = 256;

  // Creates the recorder and starts capturing at once. `windowId` only tags
  // the log lines.
  static std::shared_ptr<MicDeviceRecorder> create(const CaptureEnvironment& environment,
                                                   std::weak_ptr<MicDeviceDelegate> delegate,
                                                   std::optional<std::string> windowId,
                                                   std::optional<int> targetPID = std::nullopt,
                                                   std::optional<float> customGain = std::nullopt);
  ~MicDeviceRecorder();

  // Microphone (true) or silence (false) from the next buffer on.
  void setEnabled(bool enabled);
  void stop();

  const MicAudioStream& audioStream() const { return *audioStream_; }

 private:
  MicDeviceRecorder(const CaptureEnvironment& environment, std::weak_ptr<MicDeviceDelegate> delegate,
                    std::optional<std::string> windowId, std::optional<int> targetPID,
                    std::optional<float> customGain);
  void start();
  void deliver(std::shared_ptr<AudioPCMBuffer> buffer, std::int64_t captureTimeNs);

  const PlenumLogger logger_;
  const std::weak_ptr<MicDeviceDelegate> delegate_;
  const std::shared_ptr<base::Executor> queue_;
  BoundedHandoff handoff_;
  BufferDropLog drops_;
  const std::shared_ptr<MicAudioStream> audioStream_;
  // Touched on queue_ only.
  bool enabled_ = true;
  bool running_ = true;
};

}  // namespace plenum
