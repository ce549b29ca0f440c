#pragma once
// Where something shown in a window lies in that window's captured video: a
// tile of the mixed video, its frame as fractions of the window's frame,
// with the window's aspect ratio and the participant id (0 for a share).

#include <cstdint>
#include <optional>

#include "platform/ax_value.h"
#include "plenum/core/mixed_video_rect.h"

namespace plenum {

class AXUIWrapper;

// `tile` as fractions of `window` (both in the same coordinates); none when
// the window has no width or height.
std::optional<MixedVideoRect> tileRect(const platform::AXRect& tile, const platform::AXRect& window, std::int32_t id,
                                       bool screen);

// The same for an element of a window, its frame inset by `inset` on every
// side when given; none when either frame cannot be read.
std::optional<MixedVideoRect> tileRect(AXUIWrapper& tile, AXUIWrapper& window, std::int32_t id, bool screen,
                                       std::optional<float> inset = std::nullopt);

}  // namespace plenum
