#include "media_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <mutex>
#include <unistd.h>

#include "runtime.h"
#include "trace.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace kestrel {
namespace {

constexpr int kMaxNameAttempts = 100;
// How long a file is given to close after its end-of-stream. The recorder's
// end allows its files as long (KestrelCoreLibrary::kFileCloseBound).
constexpr GstClockTime kFinishBound = 20 * GST_SECOND;

// A pushed buffer's bytes are released on a pipeline thread. The pipeline's
// queues order that after the push, under locks the thread sanitizer does not
// see; these marks show it the hand-over. Nothing in other builds.
void markHandedToPipeline([[maybe_unused]] void* storage) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(storage);
#endif
}
void markTakenFromPipeline([[maybe_unused]] void* storage) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(storage);
#endif
}

// Holds the end-of-stream on its way out of the source for the delay (in
// milliseconds) the probe was added with.
GstPadProbeReturn holdEndOfStream(GstPad*, GstPadProbeInfo* info, gpointer delayMs) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
    g_usleep(static_cast<gulong>(GPOINTER_TO_UINT(delayMs)) * 1000);
  }
  return GST_PAD_PROBE_OK;
}

int openExclusive(const std::string& directory, const std::string& stem, const std::string& suffix,
                  std::string& path) {
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    path = directory + "/" + stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + suffix;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool initMedia() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    GError* error = nullptr;
    ready = gst_init_check(nullptr, nullptr, &error);
    if (error) {
      Runtime::instance().log("ERROR", std::string("GStreamer cannot start: ") + error->message);
      g_error_free(error);
    }
  });
  return ready;
}

std::unique_ptr<MediaFile> MediaFile::createAudio(const std::string& directory, const std::string& stem) {
  return create(directory, stem, "-audio.m4a",
                "appsrc name=src format=time caps=audio/x-raw,format=F32LE,rate=48000,channels=1,"
                "layout=interleaved ! audiorate ! audioconvert ! avenc_aac ! mp4mux ! fdsink name=sink",
                0, 0);
}

std::unique_ptr<MediaFile> MediaFile::createVideo(const std::string& directory, const std::string& stem,
                                                  const std::string& kind, std::uint32_t width,
                                                  std::uint32_t height) {
  // The encoder takes even sizes only.
  const std::uint32_t evenWidth = std::max<std::uint32_t>(2, width & ~1u);
  const std::uint32_t evenHeight = std::max<std::uint32_t>(2, height & ~1u);
  const std::string description =
      "appsrc name=src format=time caps=video/x-raw,format=BGRA,width=" + std::to_string(width) +
      ",height=" + std::to_string(height) +
      ",framerate=0/1 ! videoconvert ! videoscale ! video/x-raw,format=I420,width=" + std::to_string(evenWidth) +
      ",height=" + std::to_string(evenHeight) + " ! avenc_mpeg4 ! mp4mux ! fdsink name=sink";
  return create(directory, stem, "-" + kind + ".mp4", description, width, height);
}

std::unique_ptr<MediaFile> MediaFile::create(const std::string& directory, const std::string& stem,
                                             const std::string& suffix, const std::string& description,
                                             std::uint32_t width, std::uint32_t height) {
  if (!initMedia()) return nullptr;
  std::unique_ptr<MediaFile> file(new MediaFile());
  file->width_ = width;
  file->height_ = height;
  file->fd_ = openExclusive(directory, stem, suffix, file->path_);
  if (file->fd_ < 0) {
    Runtime::instance().log("ERROR", "cannot create media file in " + directory + ": " + std::strerror(errno));
    return nullptr;
  }
  GError* error = nullptr;
  file->pipeline_ = gst_parse_launch(description.c_str(), &error);
  if (error || !file->pipeline_) {
    Runtime::instance().log("ERROR", std::string("cannot build media pipeline: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    ::unlink(file->path_.c_str());
    return nullptr;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(file->pipeline_), "sink");
  g_object_set(sink, "fd", file->fd_, nullptr);
  gst_object_unref(sink);
  file->source_ = gst_bin_get_by_name(GST_BIN(file->pipeline_), "src");
  g_object_set(file->source_, "block", TRUE, "max-bytes", static_cast<guint64>(8 << 20), nullptr);
  if (gst_element_set_state(file->pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Runtime::instance().log("ERROR", "media pipeline does not start for " + file->path_);
    file->finished_ = true;
    gst_element_set_state(file->pipeline_, GST_STATE_NULL);
    return nullptr;
  }
  Trace::instance().record("media-file " + file->path_);
  Runtime::instance().log("INFO", "writing media to " + file->path_);
  return file;
}

void MediaFile::push(std::vector<std::uint8_t> bytes, std::uint64_t ptsNs, std::uint64_t durationNs) {
  if (finished_ || bytes.empty()) return;
  auto* storage = new std::vector<std::uint8_t>(std::move(bytes));
  GstBuffer* buffer = gst_buffer_new_wrapped_full(
      static_cast<GstMemoryFlags>(0), storage->data(), storage->size(), 0, storage->size(), storage,
      [](gpointer data) {
        markTakenFromPipeline(data);
        delete static_cast<std::vector<std::uint8_t>*>(data);
      });
  GST_BUFFER_PTS(buffer) = ptsNs;
  GST_BUFFER_DURATION(buffer) = durationNs;
  markHandedToPipeline(storage);
  gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);  // takes the buffer
}

void MediaFile::finish() {
  if (!pipeline_) return;
  if (!finished_) {
    finished_ = true;
    if (finishDelayMs_ > 0) {
      GstPad* pad = gst_element_get_static_pad(source_, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, holdEndOfStream, GUINT_TO_POINTER(finishDelayMs_),
                        nullptr);
      gst_object_unref(pad);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source_));
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, kFinishBound, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool complete = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    Trace::instance().record((complete ? "media-finished " : "media-failed ") + path_);
    Runtime::instance().log(complete ? "INFO" : "ERROR",
                            (complete ? "finished media file " : "media file incomplete: ") + path_);
  }
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(source_);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  source_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

MediaFile::~MediaFile() { finish(); }

}  // namespace kestrel
