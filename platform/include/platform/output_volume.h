#pragma once
// OutputVolume: the state of the default sound output (on Linux the
// PulseAudio server's default sink). Each read is answered separately, so a
// device that lacks one control still tells the others. Thread-safe.

#include <optional>
#include <vector>

namespace platform {

struct OutputVolumeState {
  // Whether a default output device exists at all.
  bool hasDevice = false;
  std::optional<bool> muted;
  // The main volume, 0.0 to 1.0 (above 1.0 when amplified).
  std::optional<double> volume;
  // Per-channel volumes, where the device has no main control.
  std::vector<double> channelVolumes;
  bool operator==(const OutputVolumeState&) const = default;
};

class OutputVolume {
 public:
  virtual ~OutputVolume() = default;
  // nullopt when the sound server cannot be asked.
  virtual std::optional<OutputVolumeState> read() const = 0;
};

}  // namespace platform
