#include "platform/native/pulse_audio_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "base/serial_queue.h"
#include "pulse_context.h"

namespace platform::native {

namespace {

// How long a stream may take to become ready: the server's own work.
constexpr auto kStreamReadyBound = std::chrono::seconds(5);
// How much longer than its latency at the stop a stream may take to bring
// what was captured before it, and the most a stop ever waits for that.
constexpr auto kDrainMargin = std::chrono::milliseconds(500);
constexpr auto kDrainBound = std::chrono::seconds(3);

std::int64_t monotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

AudioSourceInfo sourceOf(const pa_source_info& info) {
  AudioSourceInfo source;
  source.id = info.index;
  source.name = info.name ? info.name : "";
  source.description = info.description ? info.description : source.name;
  source.sampleRate = info.sample_spec.rate;
  source.channels = info.sample_spec.channels;
  source.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return source;
}

int pidOf(const pa_proplist* properties) {
  const char* text = properties ? pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
  if (!text) return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end && *end == '\0' && value > 0 && value <= 0x7fffffff ? static_cast<int>(value) : 0;
}

struct SourceQuery {
  PulseContext* pulse;
  std::vector<AudioSourceInfo> found;
};

void onSourceInfo(pa_context*, const pa_source_info* info, int last, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (!last && info) query->found.push_back(sourceOf(*info));
}

struct ServerQuery {
  std::string defaultSource;
  std::string defaultSink;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* query = static_cast<ServerQuery*>(data);
  if (!info) return;
  query->defaultSource = info->default_source_name ? info->default_source_name : "";
  query->defaultSink = info->default_sink_name ? info->default_sink_name : "";
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int last, void* data) {
  if (!last && info && info->monitor_source_name) *static_cast<std::string*>(data) = info->monitor_source_name;
}

void onSourceOutputInfo(pa_context*, const pa_source_output_info* info, int last, void* data) {
  if (last || !info) return;
  AudioRecordingClient client;
  client.id = info->index;
  client.pid = pidOf(info->proplist);
  client.sourceId = info->source;
  const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
  client.applicationName = name ? name : "";
  client.active = !info->corked;
  static_cast<std::vector<AudioRecordingClient>*>(data)->push_back(std::move(client));
}

}  // namespace

struct PulseAudioCapture::Impl {
  PulseContext pulse{"Quillmate capture"};
  base::SerialQueue events{"PulseAudioCapture.events"};
  std::mutex observersMutex;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers;
  std::uint64_t nextObserver = 1;

  ~Impl() { events.shutdown(); }

  base::Result<std::vector<AudioSourceInfo>> sourcesLocked() {
    SourceQuery query{&pulse, {}};
    if (!pulse.waitLocked(pa_context_get_source_info_list(pulse.context(), &onSourceInfo, &query))) {
      return base::failure(pulseUnavailable("cannot list sources: " + pulse.lastError()));
    }
    return std::move(query.found);
  }

  base::Result<AudioSourceInfo> sourceByNameLocked(const std::string& name) {
    SourceQuery query{&pulse, {}};
    if (!pulse.waitLocked(pa_context_get_source_info_by_name(pulse.context(), name.c_str(), &onSourceInfo, &query)) ||
        query.found.empty()) {
      return base::failure("audio.noSource", "No such audio source: " + name);
    }
    return query.found.front();
  }

  base::Result<ServerQuery> serverLocked() {
    ServerQuery query;
    if (!pulse.waitLocked(pa_context_get_server_info(pulse.context(), &onServerInfo, &query))) {
      return base::failure(pulseUnavailable("no server information: " + pulse.lastError()));
    }
    return query;
  }

  void notifyObservers() {
    events.async([this] {
      std::vector<std::shared_ptr<std::function<void()>>> current;
      {
        std::lock_guard lock(observersMutex);
        for (const auto& [id, observer] : observers) current.push_back(observer);
      }
      for (const auto& observer : current) (*observer)();
    });
  }
};

namespace {

// One record stream. Its callbacks run on the loop's thread with the loop
// locked; stop() takes the same lock, so once it has run no callback does.
class PulseStream final : public AudioCaptureStream {
 public:
  PulseStream(std::shared_ptr<PulseAudioCapture::Impl> impl, pa_stream* stream, AudioStreamRequest request,
              pa_sample_spec spec, AudioBlockHandler onAudio, AudioStreamEndHandler onEnd)
      : impl_(std::move(impl)),
        stream_(stream),
        request_(std::move(request)),
        spec_(spec),
        onAudio_(std::move(onAudio)),
        onEnd_(std::move(onEnd)) {
    pa_stream_set_state_callback(stream_, &PulseStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
  }

  // Destroying a stream drops what it still holds: nobody waits for it.
  ~PulseStream() override { stopLocked(false); }

  double sampleRate() const override { return spec_.rate; }
  std::uint32_t channels() const override { return spec_.channels; }

  base::Status start() override {
    PulseContext::Guard guard(impl_->pulse);
    if (!stream_ || started_) return base::failure("audio.streamState", "The audio stream was already started");
    started_ = true;
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // (uint32_t)-1: the server's default
    const std::uint32_t frames = request_.framesPerBlock > 0 ? request_.framesPerBlock : std::max(1u, spec_.rate / 100);
    attributes.fragsize = static_cast<std::uint32_t>(frames * pa_frame_size(&spec_));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, request_.source.c_str(), &attributes, flags) < 0) {
      return base::failure("audio.streamFailed", "Cannot record from " + request_.source + ": " +
                                                     impl_->pulse.lastError());
    }
    const bool settled = impl_->pulse.waitLocked(
        [this] {
          auto state = pa_stream_get_state(stream_);
          return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kStreamReadyBound));
    if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return base::failure("audio.streamFailed", "Cannot record from " + request_.source + ": " +
                                                     (settled ? impl_->pulse.lastError() : "no answer"));
    }
    // Timing first, so that even the first block gets its capture time.
    impl_->pulse.waitLocked(pa_stream_update_timing_info(stream_, nullptr, nullptr));
    return {};
  }

  void stop() override { stopLocked(true); }

 private:
  void stopLocked(bool drain) {
    PulseContext::Guard guard(impl_->pulse);
    if (!stream_) return;
    if (drain && started_ && !ended_ && !stopped_ && pa_stream_get_state(stream_) == PA_STREAM_READY) drainLocked();
    stopped_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED) {
      pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  // Audio reaches the stream a while after it was captured: a microphone's
  // device buffer is read once per fragment (4096 frames are 256 ms at
  // 16 kHz), and a monitor holds back what its sink may still rewrite. The
  // end of a dictation is in there. The stream's latency at the stop spans
  // it: for a microphone, the time since the next unread frame was
  // captured; for a monitor (negative: the sink renders ahead of what it
  // plays) the sink's own buffer, which bounds what the monitor holds back.
  // So the stream keeps delivering until that much more audio has been
  // read, within a bound. Not on the loop's own thread (a handler stopping
  // its stream), which cannot wait for itself.
  void drainLocked() {
    if (impl_->pulse.inLoopThread()) return;
    if (!impl_->pulse.waitLocked(pa_stream_update_timing_info(stream_, nullptr, nullptr))) return;
    pa_usec_t latency = 0;
    int negative = 0;
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY ||
        pa_stream_get_latency(stream_, &latency, &negative) != 0 || latency == 0) {
      return;
    }
    const std::int64_t target = readBytes_ + static_cast<std::int64_t>(pa_usec_to_bytes(latency, &spec_));
    const auto bound = std::min<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(latency)) + kDrainMargin, kDrainBound);
    draining_ = true;
    impl_->pulse.waitLocked(
        [this, target] {
          return readBytes_ >= target || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY;
        },
        bound);
    draining_ = false;
  }

  static void onState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    me->impl_->pulse.signal();
    auto state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && me->started_ && !me->stopped_ &&
        !me->ended_) {
      me->ended_ = true;
      if (me->onEnd_) {
        me->onEnd_(base::Error{"audio.streamEnded", "The audio stream on " + me->request_.source + " ended: " +
                                                        me->impl_->pulse.lastError()});
      }
    }
  }

  static void onRead(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<PulseStream*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (me->stream_ && !me->stopped_ && pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      if (data) me->deliver(data, bytes);
      me->readBytes_ += static_cast<std::int64_t>(bytes);
      pa_stream_drop(stream);
    }
    if (me->draining_) me->impl_->pulse.signal();
  }

  void deliver(const void* data, std::size_t bytes) {
    const std::size_t frameBytes = pa_frame_size(&spec_);
    const auto frames = static_cast<std::uint32_t>(bytes / frameBytes);
    if (frames == 0 || !onAudio_) return;
    const std::size_t values = static_cast<std::size_t>(frames) * spec_.channels;
    const float* samples = static_cast<const float*>(data);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
      scratch_.resize(values);
      std::memcpy(scratch_.data(), data, values * sizeof(float));
      samples = scratch_.data();
    }
    CapturedAudio audio;
    audio.samples = std::span<const float>(samples, values);
    audio.frames = frames;
    audio.channels = spec_.channels;
    audio.sampleRate = spec_.rate;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
      const std::int64_t latencyNs = static_cast<std::int64_t>(latency) * 1000;
      audio.captureTimeNs = monotonicNowNs() - (negative ? -latencyNs : latencyNs);
    }
    onAudio_(audio);
  }

  std::shared_ptr<PulseAudioCapture::Impl> impl_;
  pa_stream* stream_;
  const AudioStreamRequest request_;
  const pa_sample_spec spec_;
  const AudioBlockHandler onAudio_;
  const AudioStreamEndHandler onEnd_;
  // Touched under the loop's lock only.
  bool started_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool draining_ = false;
  std::int64_t readBytes_ = 0;  // every byte read, holes included
  std::vector<float> scratch_;
};

}  // namespace

PulseAudioCapture::PulseAudioCapture() : impl_(std::make_shared<Impl>()) {}

PulseAudioCapture::~PulseAudioCapture() {
  PulseContext::Guard guard(impl_->pulse);
  if (impl_->pulse.context()) pa_context_set_subscribe_callback(impl_->pulse.context(), nullptr, nullptr);
}

base::Result<std::vector<AudioSourceInfo>> PulseAudioCapture::sources() {
  PulseContext::Guard guard(impl_->pulse);
  if (auto connected = impl_->pulse.connectLocked(); !connected) return base::failure(connected.error());
  return impl_->sourcesLocked();
}

base::Result<AudioSourceInfo> PulseAudioCapture::defaultInput() {
  PulseContext::Guard guard(impl_->pulse);
  if (auto connected = impl_->pulse.connectLocked(); !connected) return base::failure(connected.error());
  auto server = impl_->serverLocked();
  if (!server) return base::failure(server.error());
  if (server->defaultSource.empty()) return base::failure("audio.noSource", "There is no default audio input");
  return impl_->sourceByNameLocked(server->defaultSource);
}

base::Result<AudioSourceInfo> PulseAudioCapture::defaultOutputMonitor() {
  PulseContext::Guard guard(impl_->pulse);
  if (auto connected = impl_->pulse.connectLocked(); !connected) return base::failure(connected.error());
  auto server = impl_->serverLocked();
  if (!server) return base::failure(server.error());
  if (server->defaultSink.empty()) return base::failure("audio.noSource", "There is no default audio output");
  std::string monitor;
  if (!impl_->pulse.waitLocked(pa_context_get_sink_info_by_name(impl_->pulse.context(), server->defaultSink.c_str(),
                                                                &onSinkInfo, &monitor)) ||
      monitor.empty()) {
    return base::failure("audio.noSource", "The default audio output has no monitor: " + server->defaultSink);
  }
  return impl_->sourceByNameLocked(monitor);
}

base::Result<std::vector<AudioRecordingClient>> PulseAudioCapture::recordingClients() {
  PulseContext::Guard guard(impl_->pulse);
  if (auto connected = impl_->pulse.connectLocked(); !connected) return base::failure(connected.error());
  std::vector<AudioRecordingClient> clients;
  if (!impl_->pulse.waitLocked(
          pa_context_get_source_output_info_list(impl_->pulse.context(), &onSourceOutputInfo, &clients))) {
    return base::failure(pulseUnavailable("cannot list record streams: " + impl_->pulse.lastError()));
  }
  return clients;
}

base::Result<std::unique_ptr<AudioCaptureStream>> PulseAudioCapture::openStream(const AudioStreamRequest& request,
                                                                               AudioBlockHandler onAudio,
                                                                               AudioStreamEndHandler onEnd) {
  PulseContext::Guard guard(impl_->pulse);
  if (auto connected = impl_->pulse.connectLocked(); !connected) return base::failure(connected.error());
  auto source = impl_->sourceByNameLocked(request.source);
  if (!source) return base::failure(source.error());
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = request.sampleRate > 0 ? static_cast<std::uint32_t>(request.sampleRate)
                                     : static_cast<std::uint32_t>(source->sampleRate);
  spec.channels = static_cast<std::uint8_t>(request.channels > 0 ? request.channels : source->channels);
  if (!pa_sample_spec_valid(&spec)) {
    return base::failure("audio.badFormat", "The audio format cannot be recorded: " + std::to_string(spec.rate) +
                                                " Hz, " + std::to_string(spec.channels) + " channels");
  }
  pa_stream* stream = pa_stream_new(impl_->pulse.context(), request.streamName.c_str(), &spec, nullptr);
  if (!stream) return base::failure(pulseUnavailable("cannot create a stream: " + impl_->pulse.lastError()));
  return std::unique_ptr<AudioCaptureStream>(
      std::make_unique<PulseStream>(impl_, stream, request, spec, std::move(onAudio), std::move(onEnd)));
}

Subscription PulseAudioCapture::observeRecordingClients(std::function<void()> changed) {
  std::uint64_t id = 0;
  bool first = false;
  {
    std::lock_guard lock(impl_->observersMutex);
    id = impl_->nextObserver++;
    first = impl_->observers.empty() && id == 1;
    impl_->observers.emplace(id, std::make_shared<std::function<void()>>(std::move(changed)));
  }
  if (first) {
    PulseContext::Guard guard(impl_->pulse);
    // Failing here is not final: the next call that connects subscribes.
    (void)impl_->pulse.subscribeLocked(
        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT,
        [weak = std::weak_ptr<Impl>(impl_)](pa_subscription_event_type_t, std::uint32_t) {
          if (auto impl = weak.lock()) impl->notifyObservers();
        });
  }
  return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
    if (auto impl = weak.lock()) {
      std::lock_guard lock(impl->observersMutex);
      impl->observers.erase(id);
    }
  });
}

}  // namespace platform::native
