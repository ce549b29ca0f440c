#pragma once
// PulseAudioCapture: AudioCapture on PulseAudio (or PipeWire's PulseAudio
// service) through libpulse. Streams deliver 32-bit float blocks converted
// by the server to the requested rate and channel count, each stamped with
// the monotonic time its first frame was captured (the read time minus the
// stream's latency). A stream stays on the source it was opened on: when
// that source goes away the stream ends (AudioStreamEndHandler) instead of
// moving elsewhere. Record-stream changes are announced on a queue of the
// backend's own. Never starts a sound server. Thread-safe.

#include <memory>

#include "platform/audio_capture.h"

namespace platform::native {

class PulseAudioCapture final : public AudioCapture {
 public:
  PulseAudioCapture();
  ~PulseAudioCapture() override;

  base::Result<std::vector<AudioSourceInfo>> sources() override;
  base::Result<AudioSourceInfo> defaultInput() override;
  base::Result<AudioSourceInfo> defaultOutputMonitor() override;
  base::Result<std::vector<AudioRecordingClient>> recordingClients() override;
  base::Result<std::unique_ptr<AudioCaptureStream>> openStream(const AudioStreamRequest& request,
                                                              AudioBlockHandler onAudio,
                                                              AudioStreamEndHandler onEnd) override;
  Subscription observeRecordingClients(std::function<void()> changed) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::native
