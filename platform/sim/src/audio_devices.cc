#include "platform/sim/audio_devices.h"

#include <algorithm>

#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {

base::Error noSource(const std::string& what) { return base::Error{"audio.noSource", "No such audio source: " + what}; }

}  // namespace

// One stream the product opened. The recursive mutex is held around each
// handler call, so that stop() waits for a call on another thread but may
// be called from inside one.
struct AudioDevices::Stream {
  AudioStreamRequest request;
  double rate = 0;
  std::uint32_t channels = 0;
  AudioBlockHandler onAudio;
  AudioStreamEndHandler onEnd;
  std::recursive_mutex mutex;
  bool started = false;
  bool stopped = false;
  bool ended = false;
};

class SimAudioStream final : public AudioCaptureStream {
 public:
  SimAudioStream(Desktop& desktop, std::shared_ptr<AudioDevices::Stream> stream)
      : desktop_(desktop), stream_(std::move(stream)) {}
  ~SimAudioStream() override { stop(); }

  double sampleRate() const override { return stream_->rate; }
  std::uint32_t channels() const override { return stream_->channels; }

  base::Status start() override {
    if (auto error = desktop_.failure("audioCapture.start")) return base::failure(std::move(*error));
    std::lock_guard lock(stream_->mutex);
    if (stream_->started) return base::failure("audio.streamState", "The audio stream was already started");
    stream_->started = true;
    return {};
  }

  void stop() override {
    std::lock_guard lock(stream_->mutex);
    stream_->stopped = true;
  }

 private:
  Desktop& desktop_;
  std::shared_ptr<AudioDevices::Stream> stream_;
};

AudioDevices::~AudioDevices() = default;

void AudioDevices::addSource(AudioSourceInfo source) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s.name == source.name; });
  if (it == sources_.end()) {
    sources_.push_back(std::move(source));
  } else {
    *it = std::move(source);
  }
}

void AudioDevices::removeSource(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(sources_, [&](const auto& s) { return s.name == name; });
  }
  endStreams(name, base::Error{"audio.streamEnded", "The audio stream on " + name + " ended: source removed"});
}

void AudioDevices::setDefaultInput(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  defaultInput_ = std::move(name);
}

void AudioDevices::setDefaultOutput(std::optional<std::string> monitorName) {
  std::lock_guard lock(mutex_);
  defaultOutput_ = std::move(monitorName);
}

void AudioDevices::setRecordingClients(std::vector<AudioRecordingClient> clients) {
  {
    std::lock_guard lock(mutex_);
    clients_ = std::move(clients);
  }
  observers_->notify();
}

std::vector<std::shared_ptr<AudioDevices::Stream>> AudioDevices::runningOn(const std::string& source) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Stream>> found;
  for (const auto& stream : streams_) {
    if (stream->request.source == source) found.push_back(stream);
  }
  return found;
}

void AudioDevices::deliver(const std::string& source, const std::vector<float>& samples,
                           std::optional<std::int64_t> captureTimeNs) {
  for (const auto& stream : runningOn(source)) {
    std::lock_guard lock(stream->mutex);
    if (!stream->started || stream->stopped || stream->ended || !stream->onAudio) continue;
    CapturedAudio audio;
    audio.samples = samples;
    audio.channels = stream->channels;
    audio.frames = static_cast<std::uint32_t>(samples.size() / std::max<std::uint32_t>(1, stream->channels));
    audio.sampleRate = stream->rate;
    audio.captureTimeNs = captureTimeNs;
    stream->onAudio(audio);
  }
}

void AudioDevices::endStreams(const std::string& source, const base::Error& error) {
  for (const auto& stream : runningOn(source)) {
    std::lock_guard lock(stream->mutex);
    if (!stream->started || stream->stopped || stream->ended) continue;
    stream->ended = true;
    if (stream->onEnd) stream->onEnd(error);
  }
}

std::vector<AudioDevices::StreamRecord> AudioDevices::streams() const {
  std::vector<std::shared_ptr<Stream>> all;
  {
    std::lock_guard lock(mutex_);
    all = streams_;
  }
  std::vector<StreamRecord> records;
  for (const auto& stream : all) {
    std::lock_guard lock(stream->mutex);
    records.push_back({stream->request, stream->started, stream->stopped});
  }
  return records;
}

int AudioDevices::runningStreams(const std::string& source) const {
  int count = 0;
  for (const auto& stream : runningOn(source)) {
    std::lock_guard lock(stream->mutex);
    if (stream->started && !stream->stopped && !stream->ended) ++count;
  }
  return count;
}

base::Result<std::vector<AudioSourceInfo>> AudioDevices::sources() {
  if (auto error = desktop_.failure("audioCapture.sources")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  return sources_;
}

base::Result<AudioSourceInfo> AudioDevices::sourceNamed(const std::optional<std::string>& name) const {
  if (auto error = desktop_.failure("audioCapture.sources")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  if (!name) return base::failure(noSource("no default"));
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s.name == *name; });
  if (it == sources_.end()) return base::failure(noSource(*name));
  return *it;
}

base::Result<AudioSourceInfo> AudioDevices::defaultInput() {
  std::optional<std::string> name;
  {
    std::lock_guard lock(mutex_);
    name = defaultInput_;
  }
  return sourceNamed(name);
}

base::Result<AudioSourceInfo> AudioDevices::defaultOutputMonitor() {
  std::optional<std::string> name;
  {
    std::lock_guard lock(mutex_);
    name = defaultOutput_;
  }
  return sourceNamed(name);
}

base::Result<std::vector<AudioRecordingClient>> AudioDevices::recordingClients() {
  if (auto error = desktop_.failure("audioCapture.sources")) return base::failure(std::move(*error));
  std::lock_guard lock(mutex_);
  return clients_;
}

base::Result<std::unique_ptr<AudioCaptureStream>> AudioDevices::openStream(const AudioStreamRequest& request,
                                                                          AudioBlockHandler onAudio,
                                                                          AudioStreamEndHandler onEnd) {
  if (auto error = desktop_.failure("audioCapture.open")) return base::failure(std::move(*error));
  auto source = sourceNamed(request.source);
  if (!source) return base::failure(source.error());
  auto stream = std::make_shared<Stream>();
  stream->request = request;
  stream->rate = request.sampleRate > 0 ? request.sampleRate : source->sampleRate;
  stream->channels = request.channels > 0 ? request.channels : source->channels;
  stream->onAudio = std::move(onAudio);
  stream->onEnd = std::move(onEnd);
  {
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
  }
  return std::unique_ptr<AudioCaptureStream>(std::make_unique<SimAudioStream>(desktop_, std::move(stream)));
}

Subscription AudioDevices::observeRecordingClients(std::function<void()> changed) {
  return observers_->add(std::move(changed));
}

}  // namespace platform::sim
