#pragma once
// MediaFile: one MP4 file written through a GStreamer pipeline fed by an
// appsrc: AAC audio (48 kHz mono float input) or MPEG-4 video (BGRA input of
// one size). The file is created exclusively (0600, no link followed) and is
// finished with end-of-stream, so it is playable. Used from one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace kestrel {

class MediaFile {
 public:
  // Creates `<directory>/<stem><suffix>` (or stem-2, stem-3 … when taken)
  // and starts the pipeline; null (with a log line) when that fails.
  static std::unique_ptr<MediaFile> createAudio(const std::string& directory, const std::string& stem);
  // `kind` names the file: "<stem>-<kind>.mp4".
  static std::unique_ptr<MediaFile> createVideo(const std::string& directory, const std::string& stem,
                                                const std::string& kind, std::uint32_t width,
                                                std::uint32_t height);
  ~MediaFile();  // finish()

  const std::string& path() const { return path_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Takes the bytes; the presentation time and duration are in nanoseconds.
  void push(std::vector<std::uint8_t> bytes, std::uint64_t ptsNs, std::uint64_t durationNs);
  // Sends end-of-stream, waits (bounded) until the file is complete and
  // closes it. Later calls do nothing.
  void finish();
  // Makes finish() slower by `delayMs` (as a busy encoder is), within its
  // bound: the end-of-stream is held that long before it reaches the encoder.
  void slowFinishing(std::uint32_t delayMs) { finishDelayMs_ = delayMs; }

 private:
  static std::unique_ptr<MediaFile> create(const std::string& directory, const std::string& stem,
                                           const std::string& suffix, const std::string& description,
                                           std::uint32_t width, std::uint32_t height);
  MediaFile() = default;

  std::string path_;
  int fd_ = -1;
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool finished_ = false;
  std::uint32_t finishDelayMs_ = 0;
};

// Initialises GStreamer once; false when it cannot be.
bool initMedia();

}  // namespace kestrel
