#include "platform/native/gst_sounds.h"

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <optional>
#include <mutex>

#include "base/serial_queue.h"
#include "platform/native/gstreamer_ready.h"
#include "platform/system_sounds.h"

namespace platform::native {

namespace {

struct Playback {
  GstElement* pipeline = nullptr;
  std::string name;
};

}  // namespace

struct GstSounds::Impl : std::enable_shared_from_this<Impl> {
  Options options;
  base::SerialQueue queue{"platform.sounds"};
  std::mutex mutex;
  std::map<std::uint64_t, Playback> playing;
  std::uint64_t nextId = 1;

  // Context of a pipeline's bus handler; freed by GStreamer with the handler.
  struct BusContext {
    std::weak_ptr<Impl> impl;
    std::uint64_t id;
  };

  static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* context = static_cast<BusContext*>(data);
    bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ended && GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return GST_BUS_DROP;
    std::string problem;
    if (!ended) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      problem = error && error->message ? error->message : "unknown error";
      if (error) g_error_free(error);
    }
    // A pipeline cannot be stopped from its own streaming thread.
    if (auto impl = context->impl.lock()) {
      impl->queue.async([weak = context->impl, id = context->id, ended, problem] {
        if (auto impl = weak.lock()) impl->finish(id, ended, problem);
      });
    }
    return GST_BUS_DROP;
  }

  std::optional<Playback> take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = playing.find(id);
    if (it == playing.end()) return std::nullopt;
    Playback playback = std::move(it->second);
    playing.erase(it);
    return playback;
  }

  static void stop(Playback& playback) {
    gst_element_set_state(playback.pipeline, GST_STATE_NULL);
    gst_object_unref(playback.pipeline);
    playback.pipeline = nullptr;
  }

  void report(const std::string& message) {
    if (options.log) options.log->write(LogLevel::error, "platform", "Sounds", message);
  }

  void finish(std::uint64_t id, bool ended, const std::string& problem) {
    auto playback = take(id);
    if (!playback) return;
    stop(*playback);
    if (!ended) report("The sound \"" + playback->name + "\" could not be played: " + problem);
    if (options.onFinished) options.onFinished(playback->name, ended);
  }

  bool start(const std::string& name, const std::filesystem::path& file) {
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) return false;
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    g_object_set(pipeline, "uri", uri, nullptr);
    g_free(uri);
    if (!options.audioSink.empty()) {
      GstElement* sink = gst_element_factory_make(options.audioSink.c_str(), nullptr);
      if (!sink) {
        gst_object_unref(pipeline);
        return false;
      }
      g_object_set(pipeline, "audio-sink", sink, nullptr);
    }

    std::uint64_t id;
    {
      std::lock_guard lock(mutex);
      id = nextId++;
      playing.emplace(id, Playback{pipeline, name});
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onMessage, new BusContext{weak_from_this(), id},
                             [](gpointer data) { delete static_cast<BusContext*>(data); });
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      if (auto playback = take(id)) stop(*playback);
      return false;
    }
    return true;
  }

  void stopAll() {
    std::map<std::uint64_t, Playback> remaining;
    {
      std::lock_guard lock(mutex);
      remaining.swap(playing);
    }
    for (auto& [id, playback] : remaining) stop(playback);
  }
};

GstSounds::GstSounds(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  // Loading GStreamer's plugin registry can take a while the first time: do
  // it off the caller's thread before the first sound.
  impl_->queue.async([] { gstreamerReady(); });
}

GstSounds::~GstSounds() {
  impl_->queue.shutdown();
  impl_->stopAll();
}

bool GstSounds::play(std::string_view name) {
  const SystemSound* sound = findSystemSound(name);
  if (!sound) return false;
  auto file = impl_->options.themeDirectory / (std::string(sound->themeSound) + ".oga");
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error) || !gstreamerReady()) return false;
  return impl_->start(std::string(name), file);
}

}  // namespace platform::native
