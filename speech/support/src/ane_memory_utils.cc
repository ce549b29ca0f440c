#include "hearken/ane_memory_utils.h"

#include <cstdlib>
#include <cstring>

namespace hearken {

using platform::Tensor;
using platform::TensorDataType;

const char* ANEMemoryError::what() const noexcept {
  switch (kind_) {
    case Kind::allocationFailed: return "allocationFailed";
    case Kind::invalidShape: return "invalidShape";
    case Kind::unsupportedDataType: return "unsupportedDataType";
  }
  return "ANEMemoryError";
}

ANEMemoryUtils::Shape ANEMemoryUtils::calculateOptimalStrides(const Shape& shape) {
  Shape strides(shape.size(), 1);
  if (shape.size() < 2) return strides;
  const std::int64_t inner = shape.back();
  const std::int64_t padded = (inner + 15) / 16 * 16;
  strides[shape.size() - 2] = padded;
  for (std::size_t i = shape.size() - 2; i-- > 0;) strides[i] = strides[i + 1] * shape[i + 1];
  return strides;
}

std::size_t ANEMemoryUtils::allocationSize(const Shape& shape, TensorDataType type) {
  if (shape.empty()) return alignment;
  const auto strides = calculateOptimalStrides(shape);
  const auto bytes = static_cast<std::size_t>(strides[0] * shape[0]) * platform::elementSize(type);
  if (bytes == 0) return alignment;
  return (bytes + alignment - 1) / alignment * alignment;
}

Tensor ANEMemoryUtils::createAlignedArray(const Shape& shape, TensorDataType type, bool zeroFill) {
  for (auto d : shape) {
    if (d <= 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  }
  const std::size_t size = allocationSize(shape, type);
  void* memory = nullptr;
  if (posix_memalign(&memory, alignment, size) != 0 || memory == nullptr) {
    throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
  }
  if (zeroFill) std::memset(memory, 0, size);
  auto tensor = Tensor::wrap(memory, shape, calculateOptimalStrides(shape), type,
                             [](void* p) { std::free(p); });
  if (!tensor) {
    std::free(memory);
    throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  }
  return std::move(tensor).value();
}

Tensor ANEMemoryUtils::convertToFloat16(const Tensor& input) {
  if (input.dataType() != TensorDataType::float32) {
    throw ANEMemoryError(ANEMemoryError::Kind::unsupportedDataType);
  }
  Tensor output = createAlignedArray(input.shape(), TensorDataType::float16, false);
  const auto* in = static_cast<const unsigned char*>(input.data());
  auto* out = static_cast<unsigned char*>(output.data());
  const std::int64_t count = input.count();
  for (std::int64_t i = 0; i < count; ++i) {
    float value;
    std::memcpy(&value, in + input.byteOffset(i), sizeof value);
    const std::uint16_t half = platform::floatToHalf(value);
    std::memcpy(out + output.byteOffset(i), &half, sizeof half);
  }
  return output;
}

Tensor ANEMemoryUtils::createZeroCopyView(const Tensor& source, std::int64_t offset, const Shape& shape,
                                          const std::optional<Shape>& strides) {
  const Shape viewStrides = strides.value_or(calculateOptimalStrides(shape));
  if (offset < 0 || !source || viewStrides.size() != shape.size()) {
    throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] <= 0 || viewStrides[i] <= 0) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  }
  // The furthest element the view can reach, so that strides larger than the
  // outer extent are checked as well.
  std::int64_t viewExtent = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) viewExtent += (shape[i] - 1) * viewStrides[i];
  if (!shape.empty()) viewExtent = std::max(viewExtent + 1, shape[0] * viewStrides[0]);
  const std::int64_t sourceExtent =
      source.shape().empty() ? 0 : source.strides()[0] * source.shape()[0];
  if (sourceExtent < offset + viewExtent) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  const auto elementBytes = static_cast<std::int64_t>(platform::elementSize(source.dataType()));
  auto* start = static_cast<unsigned char*>(source.data()) + offset * elementBytes;
  auto view = Tensor::wrap(start, shape, viewStrides, source.dataType(),
                           [keepAlive = source](void*) {});
  if (!view) throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  return std::move(view).value();
}

void ANEMemoryUtils::strideAwareCopy(const Tensor& source, Tensor& destination) {
  if (source.shape() != destination.shape() || source.dataType() != destination.dataType() ||
      source.shape().empty() || source.strides().back() != 1 || destination.strides().back() != 1) {
    throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
  }
  const auto& shape = source.shape();
  const std::size_t n = shape.size();
  const auto elementBytes = platform::elementSize(source.dataType());
  const auto* in = static_cast<const unsigned char*>(source.data());
  auto* out = static_cast<unsigned char*>(destination.data());
  if (source.strides() == destination.strides()) {
    std::memmove(out, in, static_cast<std::size_t>(source.strides()[0] * shape[0]) * elementBytes);
    return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(shape[n - 1]) * elementBytes;
  if (n == 1) {
    std::memmove(out, in, rowBytes);
    return;
  }
  std::vector<std::int64_t> index(n - 1, 0);
  while (true) {
    std::int64_t from = 0;
    std::int64_t to = 0;
    for (std::size_t d = 0; d + 1 < n; ++d) {
      from += index[d] * source.strides()[d];
      to += index[d] * destination.strides()[d];
    }
    std::memmove(out + to * static_cast<std::int64_t>(elementBytes),
                 in + from * static_cast<std::int64_t>(elementBytes), rowBytes);
    std::size_t d = n - 1;
    while (d-- > 0) {
      if (++index[d] < shape[d]) break;
      index[d] = 0;
      if (d == 0) return;
    }
  }
}

}  // namespace hearken
