#include "platform/sim/microphone.h"

#include "base/safe_file.h"
#include "platform/sim/desktop.h"

namespace platform::sim {

void Microphone::setLevel(float decibels) {
  std::lock_guard lock(mutex_);
  level_ = decibels;
}

float Microphone::level() const {
  std::lock_guard lock(mutex_);
  return level_;
}

std::vector<Recording> Microphone::recordings() const {
  std::lock_guard lock(mutex_);
  return recordings_;
}

base::Status Microphone::recordingStarted(const std::filesystem::path& path,
                                          const AudioRecordingFormat& format) {
  if (auto error = desktop_.failure(operation::startRecording)) return base::failure(std::move(*error));
  auto file = base::createFresh(path);
  if (!file) return base::failure(file.error().toError());
  if (auto written = file->write(kSimulatedRecording); !written) {
    return base::failure(written.error().toError());
  }
  {
    std::lock_guard lock(mutex_);
    recordings_.push_back(Recording{path, format, Recording::State::recording});
  }
  desktop_.recordAction("record " + path.filename().string());
  return {};
}

base::Status Microphone::recordingStopped(const std::filesystem::path& path) {
  if (auto error = desktop_.failure(operation::stopRecording)) return base::failure(std::move(*error));
  setState(path, Recording::State::finished);
  desktop_.recordAction("record stop");
  return {};
}

void Microphone::recordingCancelled(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  setState(path, Recording::State::cancelled);
  desktop_.recordAction("record cancel");
}

void Microphone::setState(const std::filesystem::path& path, Recording::State state) {
  std::lock_guard lock(mutex_);
  for (auto it = recordings_.rbegin(); it != recordings_.rend(); ++it) {
    if (it->path == path && it->state == Recording::State::recording) {
      it->state = state;
      return;
    }
  }
}

}  // namespace platform::sim
