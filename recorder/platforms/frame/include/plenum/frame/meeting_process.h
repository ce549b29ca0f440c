#pragma once
// The meeting application as an in-meeting recorder finds it from the
// meeting's first window: its application element and its process. Only
// positive process ids count; a null element has neither.

#include <cstdint>
#include <memory>
#include <optional>

namespace plenum {

class AXUIWrapper;

std::optional<std::int32_t> positivePid(int pid);
// The element's process.
std::optional<std::int32_t> pidOf(const std::shared_ptr<AXUIWrapper>& element);
// The window's application element.
std::shared_ptr<AXUIWrapper> applicationOf(const std::shared_ptr<AXUIWrapper>& window);
// The application element's process, else the first window's, else
// `fallback` (the detector's), when positive.
std::optional<std::int32_t> meetingProcessId(const std::shared_ptr<AXUIWrapper>& application,
                                             const std::shared_ptr<AXUIWrapper>& firstWindow,
                                             std::optional<std::int32_t> fallback = std::nullopt);

}  // namespace plenum
