#include <memory>

#include "platform/screen_capture.h"

namespace platform {

namespace {

int rowBytes(int width) { return width > 0 ? width * 4 : 0; }

}  // namespace

PixelBuffer::PixelBuffer(int width, int height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0), bytesPerRow_(rowBytes(width_)) {
  auto pixels = std::make_shared<std::uint8_t[]>(static_cast<std::size_t>(bytesPerRow_) * height_);
  data_ = pixels.get();
  owner_ = std::move(pixels);
}

PixelBuffer::PixelBuffer(int width, int height, int bytesPerRow, const std::uint8_t* data,
                         std::shared_ptr<const void> owner)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), data_(data), owner_(std::move(owner)) {}

}  // namespace platform
