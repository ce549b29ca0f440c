#pragma once
// AudioDevices: the simulated desktop's sound server. The test sets the
// sources, the defaults and the record streams of other programs, and
// delivers audio to the product's streams; the product's streams are
// recorded (what was asked, started, stopped). Deliveries and change
// notices run on the test's thread, synchronously.
//
// Part of Desktop (Desktop::audioDevices()), and the AudioCapture service of
// the simulated platform. Failing operations (Desktop::setFailure):
// "audioCapture.sources", "audioCapture.open", "audioCapture.start".
// Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/sim/observer_list.h"

namespace platform::sim {

class Desktop;

class AudioDevices final : public AudioCapture {
 public:
  explicit AudioDevices(Desktop& desktop) : desktop_(desktop) {}
  ~AudioDevices() override;

  // --- The test's side.
  // Adds a source, or replaces the one of that name.
  void addSource(AudioSourceInfo source);
  // Removes a source; the started streams on it end with an error.
  void removeSource(const std::string& name);
  void setDefaultInput(std::optional<std::string> name);
  void setDefaultOutput(std::optional<std::string> monitorName);
  // Replaces the record streams of other programs and announces the change.
  void setRecordingClients(std::vector<AudioRecordingClient> clients);

  // Hands a block to every started stream on the source, in the stream's
  // format (interleaved, the stream's channel count).
  void deliver(const std::string& source, const std::vector<float>& samples,
               std::optional<std::int64_t> captureTimeNs);
  // Ends every started stream on the source as the server would.
  void endStreams(const std::string& source, const base::Error& error);

  struct StreamRecord {
    AudioStreamRequest request;
    bool started = false;
    bool stopped = false;
  };
  // Every stream the product opened, in order.
  std::vector<StreamRecord> streams() const;
  // Streams started and not stopped on the source.
  int runningStreams(const std::string& source) const;

  // --- AudioCapture.
  base::Result<std::vector<AudioSourceInfo>> sources() override;
  base::Result<AudioSourceInfo> defaultInput() override;
  base::Result<AudioSourceInfo> defaultOutputMonitor() override;
  base::Result<std::vector<AudioRecordingClient>> recordingClients() override;
  base::Result<std::unique_ptr<AudioCaptureStream>> openStream(const AudioStreamRequest& request,
                                                              AudioBlockHandler onAudio,
                                                              AudioStreamEndHandler onEnd) override;
  Subscription observeRecordingClients(std::function<void()> changed) override;

  struct Stream;

 private:
  friend class SimAudioStream;
  base::Result<AudioSourceInfo> sourceNamed(const std::optional<std::string>& name) const;
  std::vector<std::shared_ptr<Stream>> runningOn(const std::string& source) const;

  Desktop& desktop_;
  mutable std::mutex mutex_;
  std::vector<AudioSourceInfo> sources_;
  std::optional<std::string> defaultInput_;
  std::optional<std::string> defaultOutput_;
  std::vector<AudioRecordingClient> clients_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::shared_ptr<ObserverList<>> observers_ = std::make_shared<ObserverList<>>();
};

}  // namespace platform::sim
