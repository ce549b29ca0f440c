#pragma once
// PulseOutputVolume: OutputVolume on PulseAudio (or PipeWire's PulseAudio
// service): the default sink's mute switch and volume (the average of its
// channels, 1.0 being the sink's normal volume), with the channels' own
// volumes beside it. Each read asks the server afresh; a server that does
// not answer gives nullopt, one without a default sink a state without a
// device. Never starts a sound server. Thread-safe.

#include <memory>

#include "platform/output_volume.h"

namespace platform::native {

class PulseOutputVolume final : public OutputVolume {
 public:
  PulseOutputVolume();
  ~PulseOutputVolume() override;

  std::optional<OutputVolumeState> read() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::native
