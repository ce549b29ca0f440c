#include "audio_file_reader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hearken/audio_converter.h"

namespace hearken::detail {
namespace {

class SndfileReader final : public AudioFileReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file, sf_close), info_(info) {}
  int sampleRate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }
  std::int64_t frameCountHint() const override { return info_.frames; }
  std::int64_t read(float* interleaved, std::int64_t frames) override {
    const sf_count_t got = sf_readf_float(file_.get(), interleaved, frames);
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) throw AudioFileError(sf_strerror(file_.get()));
    return std::max<sf_count_t>(got, 0);
  }

 private:
  std::unique_ptr<SNDFILE, decltype(&sf_close)> file_;
  SF_INFO info_;
};

bool gstreamerStarted() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = gst_init_check(nullptr, nullptr, nullptr); });
  return started;
}

// filesrc ! decodebin ! audioconvert ! F32LE interleaved ! appsink, pulled
// buffer by buffer; the sink holds a few buffers at most, so a long file is
// never decoded ahead into memory.
class GStreamerReader final : public AudioFileReader {
 public:
  explicit GStreamerReader(const std::filesystem::path& path) {
    if (!gstreamerStarted()) throw AudioFileError("Cannot open " + path.string() + ": GStreamer cannot start here");
    pipeline_ = gst_pipeline_new("audio-file");
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    convert_ = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline_ || !source || !decode || !convert_ || !sink) {
      for (GstElement* element : {source, decode, convert_, sink}) {
        if (element) gst_object_unref(element);
      }
      throw AudioFileError("Cannot open " + path.string() + ": a GStreamer element is missing");
    }
    g_object_set(source, "location", path.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                        "interleaved", nullptr);
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8, "drop", FALSE, nullptr);
    gst_caps_unref(caps);
    sink_ = GST_APP_SINK(sink);
    gst_bin_add_many(GST_BIN(pipeline_), source, decode, convert_, sink, nullptr);
    gst_element_link(source, decode);
    gst_element_link(convert_, sink);
    // decodebin's audio pad appears once the stream is known.
    g_signal_connect(decode, "pad-added", G_CALLBACK(&GStreamerReader::padAdded), convert_);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      fail("Cannot open " + path.string() + ": the file cannot be decoded");
    }
    // The first buffer tells the format (or the error comes).
    try {
      if (!pull()) fail("Cannot open " + path.string() + ": " + busError("no audio in the file"));
    } catch (const AudioFileError& error) {
      fail("Cannot open " + path.string() + ": " + error.what());
    }
    // The container's duration, once the stream runs (an MP4 index tells
    // it; a bare stream may not).
    gint64 duration = 0;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0) {
      frames_ = static_cast<std::int64_t>(
          gst_util_uint64_scale_round(static_cast<guint64>(duration), static_cast<guint64>(rate_), GST_SECOND));
    }
  }

  ~GStreamerReader() override {
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
  }

  int sampleRate() const override { return rate_; }
  int channels() const override { return channels_; }
  std::int64_t frameCountHint() const override { return frames_; }

  std::int64_t read(float* interleaved, std::int64_t frames) override {
    std::int64_t done = 0;
    while (done < frames) {
      if (offset_ == pending_.size() && !pull()) break;
      const std::size_t available = (pending_.size() - offset_) / static_cast<std::size_t>(channels_);
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, static_cast<std::int64_t>(available)));
      std::memcpy(interleaved + done * channels_, pending_.data() + offset_, take * channels_ * sizeof(float));
      offset_ += take * static_cast<std::size_t>(channels_);
      done += static_cast<std::int64_t>(take);
    }
    return done;
  }

 private:
  static void padAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* convert = static_cast<GstElement*>(data);
    GstPad* sinkPad = gst_element_get_static_pad(convert, "sink");
    if (!gst_pad_is_linked(sinkPad)) {
      GstCaps* caps = gst_pad_get_current_caps(pad);
      if (!caps) caps = gst_pad_query_caps(pad, nullptr);
      const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
      if (structure && g_str_has_prefix(gst_structure_get_name(structure), "audio/")) gst_pad_link(pad, sinkPad);
      if (caps) gst_caps_unref(caps);
    }
    gst_object_unref(sinkPad);
  }

  // The next buffer into `pending_`; false at the end of the stream (or on
  // an error, which throws).
  bool pull() {
    pending_.clear();
    offset_ = 0;
    int idle = 0;
    while (pending_.empty()) {
      // A pipeline that fails never reaches its end: look at the bus between
      // short waits, and give up on one that stalls.
      GstSample* sample = gst_app_sink_try_pull_sample(sink_, 100 * GST_MSECOND);
      if (!sample) {
        const std::string error = busError({});
        if (!error.empty()) throw AudioFileError("Failed while reading audio: " + error);
        if (gst_app_sink_is_eos(sink_)) return false;
        if (++idle > kStallLimit) throw AudioFileError("Failed while reading audio: the decoder stalled");
        continue;
      }
      idle = 0;
      if (rate_ == 0) {
        const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(format, "rate", &rate_);
        gst_structure_get_int(format, "channels", &channels_);
        if (rate_ <= 0 || channels_ <= 0) {
          gst_sample_unref(sample);
          throw AudioFileError("Unsupported audio format in the file");
        }
      }
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Whole frames only; audioconvert never splits one.
        const std::size_t values = map.size / sizeof(float);
        pending_.resize(values - values % static_cast<std::size_t>(channels_));
        std::memcpy(pending_.data(), map.data, pending_.size() * sizeof(float));
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
    return true;
  }

  // The pipeline's first error message, or `otherwise`.
  std::string busError(const std::string& otherwise) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::string text = otherwise;
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      if (error) {
        text = error->message;
        g_error_free(error);
      }
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
  }

  [[noreturn]] void fail(const std::string& message) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    throw AudioFileError(message);
  }

  static constexpr int kStallLimit = 600;  // 100 ms waits: a minute without a buffer

  GstElement* pipeline_ = nullptr;
  GstElement* convert_ = nullptr;
  GstAppSink* sink_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  std::int64_t frames_ = -1;
  std::vector<float> pending_;
  std::size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) {
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) return std::make_unique<SndfileReader>(file, info);
  const std::string sndfileReason = sf_strerror(nullptr);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw AudioFileError("Cannot open " + path.string() + ": " + sndfileReason);
  }
  return std::make_unique<GStreamerReader>(path);
}

}  // namespace hearken::detail
