#pragma once
// MixedContentPlacement: where the meeting's content lies inside a captured
// frame of the mixed video: the content rectangle and the whole buffer's
// size, in buffer pixels. Capture computes it; the meeting recorder passes
// it to the core library. A regular value type.

#include "plenum/utils/format.h"

namespace plenum {

struct MixedContentPlacement {
  Rect contentRect;
  double bufferWidth = 0;
  double bufferHeight = 0;
  bool operator==(const MixedContentPlacement&) const = default;
};

}  // namespace plenum
