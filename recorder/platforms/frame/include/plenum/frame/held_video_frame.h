#pragma once
// HeldVideoFrame: a video frame kept past the call that delivered it. The
// view describes the pixels; the owner keeps them alive (a captured picture
// is held, not copied). black() makes a frame of the same size, layout and
// pixel format that shows black: all bytes zero for BGRA; for full-range
// 4:2:0 the luma at 0 and the chroma at the neutral 128 (zeroed chroma is
// green). Formats whose black is unknown give an error, never a frame
// showing what it was meant to hide.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/screen_capture.h"
#include "plenum/core/media_frames.h"

namespace plenum {

struct HeldVideoFrame {
  VideoFrame view;
  std::shared_ptr<const void> owner;

  // A captured BGRA picture; none when its rows do not hold its width.
  static std::optional<HeldVideoFrame> of(std::shared_ptr<const platform::PixelBuffer> picture);

  base::Result<HeldVideoFrame> black() const;
};

// The view on a captured BGRA picture; none when its rows do not hold its
// width or it has no pixels.
std::optional<VideoFrame> videoFrameOf(const platform::PixelBuffer& picture);

}  // namespace plenum
