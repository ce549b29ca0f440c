#include "platform/native/pulse_sources.h"

#include <chrono>
#include <optional>

#include "pulse_context.h"

namespace platform::native {

namespace {

// A bound on waiting for the sound server's answers (not a product delay).
constexpr auto kSourcesAnswerBound = std::chrono::seconds(2);

struct SourceCounts {
  int inputs = 0;
  int monitors = 0;
};

void onListedSource(pa_context*, const pa_source_info* info, int last, void* data) {
  if (last || !info) return;
  auto* counts = static_cast<SourceCounts*>(data);
  if (info->monitor_of_sink != PA_INVALID_INDEX) {
    ++counts->monitors;
  } else {
    ++counts->inputs;
  }
}

}  // namespace

struct PulseSources::Impl {
  // Guarded by the loop's lock. `stale` until the sources of the current
  // connection were listed, and again after each source event.
  bool subscribed = false;
  bool stale = true;
  SourceCounts counts;
  // Last, so that it ends (and its events with it) before the fields above.
  PulseContext pulse{"Quillmate sound devices", kSourcesAnswerBound};

  // Under the guard: the sources as the server has them now; none when it
  // does not answer.
  std::optional<SourceCounts> currentLocked() {
    pa_context* context = pulse.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) {
      stale = true;
      const auto connected = subscribed ? pulse.connectLocked()
                                        : pulse.subscribeLocked(PA_SUBSCRIPTION_MASK_SOURCE,
                                                                [this](pa_subscription_event_type_t, std::uint32_t) {
                                                                  stale = true;  // on the loop's thread, locked
                                                                });
      subscribed = true;  // every later connection subscribes itself
      if (!connected) return std::nullopt;
    }
    if (stale) {
      // An event while the list is under way marks it stale again.
      stale = false;
      SourceCounts listed;
      if (!pulse.waitLocked(pa_context_get_source_info_list(pulse.context(), &onListedSource, &listed))) {
        stale = true;
        return std::nullopt;
      }
      counts = listed;
    }
    return counts;
  }
};

PulseSources::PulseSources() : impl_(std::make_unique<Impl>()) {}

PulseSources::~PulseSources() = default;

bool PulseSources::hasMicrophone() {
  PulseContext::Guard guard(impl_->pulse);
  const auto counts = impl_->currentLocked();
  return counts && counts->inputs > 0;
}

bool PulseSources::hasOutputMonitor() {
  PulseContext::Guard guard(impl_->pulse);
  const auto counts = impl_->currentLocked();
  return counts && counts->monitors > 0;
}

}  // namespace platform::native
