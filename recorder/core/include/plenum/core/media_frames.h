#pragma once
// The media that capture hands to a recording: views of audio buffers and
// video frames, valid only during the call that receives them (the receiver
// copies what it keeps; the caller releases its pooled buffer afterwards).
//
// Audio: 48,000 Hz, 32-bit float, planar (one pointer per channel); the
// recording sends channel 0 (mono). Video: one plane of BGRA pixels
// (bytesPerRow may exceed width × 4). Timestamps and durations are
// nanoseconds on the monotonic clock, taken at capture.

#include <cstddef>
#include <cstdint>

#include "plenum/utils/mixed_content_placement.h"

namespace plenum {

struct AudioFrame {
  // One pointer per channel; null when the buffer does not hold float samples.
  const float* const* floatChannels = nullptr;
  std::size_t channelCount = 0;
  std::size_t frameLength = 0;  // samples per channel
};

enum class PixelFormat {
  bgra,                   // 32-bit BGRA, one plane
  yuv420BiPlanarFullRange, // 4:2:0, two planes (not produced on Linux)
  other,
};

struct VideoFrame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bytesPerRow = 0;
  PixelFormat format = PixelFormat::bgra;
  const std::uint8_t* baseAddress = nullptr;
  // Bytes the frame's memory holds; 0 when it is not one contiguous block.
  std::uint64_t dataSize = 0;
  // 0 for a single-plane frame (planar frames report their plane count).
  std::uint64_t planeCount = 0;
};

}  // namespace plenum
