#include "plenum/frame/meeting_process.h"

#include "plenum/accessibility/ax_ui_wrapper.h"

namespace plenum {

std::optional<std::int32_t> positivePid(int pid) {
  return pid > 0 ? std::optional<std::int32_t>(pid) : std::nullopt;
}

std::optional<std::int32_t> pidOf(const std::shared_ptr<AXUIWrapper>& element) {
  return element ? positivePid(element->pid()) : std::nullopt;
}

std::shared_ptr<AXUIWrapper> applicationOf(const std::shared_ptr<AXUIWrapper>& window) {
  return window ? window->application() : nullptr;
}

std::optional<std::int32_t> meetingProcessId(const std::shared_ptr<AXUIWrapper>& application,
                                             const std::shared_ptr<AXUIWrapper>& firstWindow,
                                             std::optional<std::int32_t> fallback) {
  if (auto pid = pidOf(application)) return pid;
  if (auto pid = pidOf(firstWindow)) return pid;
  if (fallback && *fallback > 0) return fallback;
  return std::nullopt;
}

}  // namespace plenum
