#include "platform/native/pulse_output_volume.h"

#include "pulse_context.h"

namespace platform::native {
namespace {

void onVolumeServerInfo(pa_context*, const pa_server_info* info, void* data) {
  if (!info) return;
  *static_cast<std::optional<std::string>*>(data) = info->default_sink_name ? info->default_sink_name : "";
}

struct SinkQuery {
  bool found = false;
  OutputVolumeState state;
};

void onVolumeSinkInfo(pa_context*, const pa_sink_info* info, int last, void* data) {
  if (last || !info) return;
  auto* query = static_cast<SinkQuery*>(data);
  query->found = true;
  query->state.hasDevice = true;
  query->state.muted = info->mute != 0;
  if (pa_cvolume_valid(&info->volume)) {
    query->state.volume = static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
    for (std::uint8_t channel = 0; channel < info->volume.channels; ++channel) {
      query->state.channelVolumes.push_back(static_cast<double>(info->volume.values[channel]) / PA_VOLUME_NORM);
    }
  }
}

}  // namespace

struct PulseOutputVolume::Impl {
  PulseContext pulse{"Quillmate output volume"};
};

PulseOutputVolume::PulseOutputVolume() : impl_(std::make_unique<Impl>()) {}

PulseOutputVolume::~PulseOutputVolume() = default;

std::optional<OutputVolumeState> PulseOutputVolume::read() const {
  PulseContext& pulse = impl_->pulse;
  PulseContext::Guard guard(pulse);
  if (!pulse.connectLocked()) return std::nullopt;
  std::optional<std::string> sink;
  if (!pulse.waitLocked(pa_context_get_server_info(pulse.context(), &onVolumeServerInfo, &sink)) || !sink) {
    return std::nullopt;
  }
  if (sink->empty()) return OutputVolumeState{};
  SinkQuery query;
  if (!pulse.waitLocked(pa_context_get_sink_info_by_name(pulse.context(), sink->c_str(), &onVolumeSinkInfo, &query))) {
    return std::nullopt;
  }
  // The default sink went away between the two questions: no device now.
  return query.found ? query.state : OutputVolumeState{};
}

}  // namespace platform::native
