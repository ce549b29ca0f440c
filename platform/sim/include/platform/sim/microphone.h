#pragma once
// Microphone: the simulated desktop's audio input. The test sets the level
// the recorders report and reads back the recordings the product made. A
// simulated recording writes a small marker file (not playable audio) so
// that the product finds a file where it recorded.
//
// Part of Desktop (Desktop::microphone()); thread-safe.

#include <filesystem>
#include <mutex>
#include <vector>

#include "base/result.h"
#include "platform/audio_file_recorder.h"

namespace platform::sim {

class Desktop;

// The contents of a simulated recording file.
inline constexpr std::string_view kSimulatedRecording = "simulated recording\n";

struct Recording {
  enum class State { recording, finished, cancelled };
  std::filesystem::path path;
  AudioRecordingFormat format;
  State state = State::recording;
  bool operator==(const Recording&) const = default;
};

class Microphone {
 public:
  explicit Microphone(Desktop& desktop) : desktop_(desktop) {}

  // The level (dBFS) every running recorder reports from now on.
  void setLevel(float decibels);
  float level() const;

  // Every recording the product started, in order.
  std::vector<Recording> recordings() const;

  // --- Entry points of the simulated recorders.
  base::Status recordingStarted(const std::filesystem::path& path, const AudioRecordingFormat& format);
  base::Status recordingStopped(const std::filesystem::path& path);
  void recordingCancelled(const std::filesystem::path& path);

 private:
  void setState(const std::filesystem::path& path, Recording::State state);
  Desktop& desktop_;
  mutable std::mutex mutex_;
  float level_ = -30.0f;
  std::vector<Recording> recordings_;
};

}  // namespace platform::sim
