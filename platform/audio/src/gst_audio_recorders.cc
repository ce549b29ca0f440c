#include "platform/native/gst_audio_recorders.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/safe_file.h"
#include "platform/native/gstreamer_ready.h"

namespace platform::native {

namespace {

using namespace std::chrono_literals;

// How long a pipeline may take to start, and to write its end after the end
// of stream: bounds on GStreamer's own work, not product delays.
constexpr auto kStartTimeout = 5s;
constexpr auto kFinishTimeout = 10s;
constexpr guint64 kLevelInterval = 50'000'000;  // 0.05 s in nanoseconds

bool hasElement(const char* factory) {
  GstElementFactory* found = gst_element_factory_find(factory);
  if (!found) return false;
  gst_object_unref(found);
  return true;
}

const char* sourceFactory(AudioSource::Kind kind) {
  switch (kind) {
    case AudioSource::Kind::microphone: return "pulsesrc";
    case AudioSource::Kind::testTone:
    case AudioSource::Kind::silence: return "audiotestsrc";
    case AudioSource::Kind::file: return "filesrc";
  }
  return "pulsesrc";
}

std::string errorText(GstMessage* message) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error && error->message ? error->message : "unknown GStreamer error";
  if (error) g_error_free(error);
  return text;
}

// The first channel's RMS level of a "level" message, in dB.
std::optional<float> rmsOf(GstMessage* message) {
  const GstStructure* structure = gst_message_get_structure(message);
  if (!structure || !gst_structure_has_name(structure, "level")) return std::nullopt;
  const GValue* rms = gst_structure_get_value(structure, "rms");
  if (!rms || !G_VALUE_HOLDS_BOXED(rms)) return std::nullopt;
  // The level element still reports a GValueArray.
  auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms));
  if (!values || values->n_values == 0 || !G_VALUE_HOLDS_DOUBLE(&values->values[0])) return std::nullopt;
  double decibels = g_value_get_double(&values->values[0]);
  if (!(decibels > kSilenceDecibels)) return kSilenceDecibels;  // -inf and NaN too
  return static_cast<float>(std::min(decibels, 0.0));
}

// What the bus handler (on streaming threads) shares with the recorder.
struct BusState {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  std::optional<std::string> error;
  std::atomic<float> level{kSilenceDecibels};

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<BusState>*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT:
        if (auto rms = rmsOf(message)) state.level = *rms;
        break;
      case GST_MESSAGE_EOS: {
        std::lock_guard lock(state.mutex);
        state.ended = true;
        state.changed.notify_all();
        break;
      }
      case GST_MESSAGE_ERROR: {
        std::lock_guard lock(state.mutex);
        if (!state.error) state.error = errorText(message);
        state.changed.notify_all();
        break;
      }
      default:
        break;
    }
    // Nobody pops the bus: handled messages are dropped here.
    return GST_BUS_DROP;
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<BusState>*>(data); }
};

// Links a decoder's audio pad to the rest of the pipeline.
void onDecodedPad(GstElement*, GstPad* pad, gpointer next) {
  GstPad* sink = gst_element_get_static_pad(static_cast<GstElement*>(next), "sink");
  if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

class GstAudioFileRecorder final : public AudioFileRecorder {
 public:
  GstAudioFileRecorder(std::filesystem::path path, AudioRecordingFormat format, AudioSource source)
      : AudioFileRecorder(std::move(path)), format_(format), source_(std::move(source)) {}

  ~GstAudioFileRecorder() override { cancel(); }

  base::Status record() override {
    std::lock_guard lock(mutex_);
    if (used_) return base::failure("audio.used", "This recorder has already recorded");
    used_ = true;
    auto file = base::createFresh(path());
    if (!file) return base::failure(file.error().toError());
    file_ = std::move(*file);
    if (auto built = build(); !built) {
      (void)teardown(true);
      return built;
    }
    GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    if (change == GST_STATE_CHANGE_ASYNC) {
      change = gst_element_get_state(pipeline_, nullptr, nullptr,
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(kStartTimeout).count());
    }
    std::optional<std::string> error;
    {
      std::lock_guard busLock(bus_->mutex);
      error = bus_->error;
    }
    if (change == GST_STATE_CHANGE_FAILURE || error) {
      (void)teardown(true);
      return base::failure("audio.start", "The recording could not start: " +
                                              error.value_or("the audio pipeline did not start"));
    }
    if (change == GST_STATE_CHANGE_ASYNC) {
      (void)teardown(true);
      return base::failure("audio.start", "The recording could not start: the audio source did not answer");
    }
    recording_ = true;
    return {};
  }

  base::Status stop() override {
    std::lock_guard lock(mutex_);
    if (!recording_) return {};
    recording_ = false;
    gst_element_send_event(pipeline_, gst_event_new_eos());
    std::optional<std::string> error;
    bool ended;
    {
      std::unique_lock busLock(bus_->mutex);
      bus_->changed.wait_for(busLock, kFinishTimeout, [&] { return bus_->ended || bus_->error.has_value(); });
      ended = bus_->ended;
      error = bus_->error;
    }
    auto closed = teardown(false);
    if (error) return base::failure("audio.finish", "The recording could not be finished: " + *error);
    if (!ended) return base::failure("audio.finish", "The recording could not be finished in time");
    if (!closed) return base::failure(closed.error().toError());
    return {};
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    if (!recording_) return;
    recording_ = false;
    (void)teardown(true);
  }

  bool isRecording() const override {
    std::lock_guard lock(mutex_);
    return recording_;
  }

  float averagePower() const override {
    std::lock_guard lock(mutex_);
    return recording_ && bus_ ? bus_->level.load() : kSilenceDecibels;
  }

 private:
  GstElement* add(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element) gst_bin_add(GST_BIN(pipeline_), element);
    return element;
  }

  // Builds the pipeline into pipeline_ (with the lock held).
  base::Status build() {
    pipeline_ = gst_pipeline_new("recording");
    bus_ = std::make_shared<BusState>();
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &BusState::onMessage, new std::shared_ptr<BusState>(bus_), &BusState::release);
    gst_object_unref(bus);

    GstElement* source = add(sourceFactory(source_.kind));
    GstElement* decoder = source_.kind == AudioSource::Kind::file ? add("decodebin") : nullptr;
    GstElement* convert = add("audioconvert");
    GstElement* resample = add("audioresample");
    GstElement* filter = add("capsfilter");
    GstElement* level = add("level");
    GstElement* encoderConvert = add("audioconvert");
    GstElement* encoder = add("avenc_aac");
    GstElement* muxer = add("mp4mux");
    GstElement* sink = add("fdsink");
    for (GstElement* element : {source, convert, resample, filter, level, encoderConvert, encoder, muxer, sink}) {
      if (!element) return base::failure("audio.unavailable", "A GStreamer element of the recording is missing");
    }
    if (source_.kind == AudioSource::Kind::file && !decoder) {
      return base::failure("audio.unavailable", "GStreamer cannot decode sound files here");
    }

    switch (source_.kind) {
      case AudioSource::Kind::microphone:
        break;
      case AudioSource::Kind::testTone:
      case AudioSource::Kind::silence:
        g_object_set(source, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "wave",
                                source_.kind == AudioSource::Kind::silence ? "silence" : "sine");
        break;
      case AudioSource::Kind::file:
        g_object_set(source, "location", source_.file.c_str(), nullptr);
        break;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, format_.sampleRate, "channels",
                                        G_TYPE_INT, format_.channels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(level, "interval", kLevelInterval, "post-messages", TRUE, nullptr);
    g_object_set(encoder, "bitrate", format_.bitRate, nullptr);
    g_object_set(sink, "fd", file_.fd(), "sync", FALSE, nullptr);

    bool linked = gst_element_link_many(convert, resample, filter, level, encoderConvert, encoder, muxer, sink,
                                        nullptr);
    if (decoder) {
      linked = linked && gst_element_link(source, decoder);
      g_signal_connect(decoder, "pad-added", G_CALLBACK(onDecodedPad), convert);
    } else {
      linked = linked && gst_element_link(source, convert);
    }
    if (!linked) return base::failure("audio.unavailable", "The recording pipeline cannot be linked");
    return {};
  }

  // Stops the pipeline and closes the file; deletes it when asked. With the
  // lock held.
  base::OsStatus teardown(bool deleteFile) {
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      GstBus* bus = gst_element_get_bus(pipeline_);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    base::OsStatus closed;
    if (file_.isOpen()) closed = file_.close();
    if (deleteFile) {
      std::error_code ignored;
      std::filesystem::remove(path(), ignored);
    }
    return closed;
  }

  const AudioRecordingFormat format_;
  const AudioSource source_;
  mutable std::mutex mutex_;
  bool used_ = false;
  bool recording_ = false;
  base::File file_;
  GstElement* pipeline_ = nullptr;
  std::shared_ptr<BusState> bus_;
};

}  // namespace

std::optional<AudioSource> sourceFromEnvironment() {
  const char* value = std::getenv("QM_AUDIO_SOURCE");
  std::string_view text = value ? value : "";
  if (text.empty() || text == "microphone") return AudioSource{};
  if (text == "test") return AudioSource{AudioSource::Kind::testTone, {}};
  if (text == "silence") return AudioSource{AudioSource::Kind::silence, {}};
  constexpr std::string_view kFile = "file:";
  if (text.starts_with(kFile)) {
    std::filesystem::path file(text.substr(kFile.size()));
    if (file.is_absolute()) return AudioSource{AudioSource::Kind::file, file};
  }
  return std::nullopt;
}

GstAudioRecorders::GstAudioRecorders(AudioSource source) : source_(std::move(source)) {}

base::Result<std::unique_ptr<AudioFileRecorder>> GstAudioRecorders::makeRecorder(
    const std::filesystem::path& path, const AudioRecordingFormat& format) {
  if (path.empty() || !path.has_filename()) return base::failure("audio.path", "No file to record into");
  if (format.sampleRate <= 0 || format.channels <= 0 || format.bitRate <= 0) {
    return base::failure("audio.format", "The recording format is not valid");
  }
  if (!gstreamerReady()) return base::failure("audio.unavailable", "GStreamer cannot start here");
  for (const char* factory : {sourceFactory(source_.kind), "audioconvert", "audioresample", "level", "avenc_aac",
                              "mp4mux", "fdsink"}) {
    if (!hasElement(factory)) {
      return base::failure("audio.unavailable",
                           std::string("The GStreamer element ") + factory + " is not installed");
    }
  }
  return std::unique_ptr<AudioFileRecorder>(std::make_unique<GstAudioFileRecorder>(path, format, source_));
}

}  // namespace platform::native
