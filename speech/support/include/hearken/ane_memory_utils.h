#pragma once
// ANEMemoryUtils: model input arrays whose memory is 64-byte aligned and whose
// innermost dimension is padded to a multiple of 16 elements, plus a
// float-to-half conversion, a zero-copy view and a stride-aware copy. All
// operations are stateless and thread-safe; the tensors they return are not.

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "platform/model_runtime_tensor.h"

namespace hearken {

class ANEMemoryError : public std::exception {
 public:
  enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
  explicit ANEMemoryError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

struct ANEMemoryUtils {
  using Shape = std::vector<std::int64_t>;

  static constexpr std::size_t alignment = 64;

  // Strides (outermost first) with the innermost dimension padded to 16.
  static Shape calculateOptimalStrides(const Shape& shape);
  // Bytes allocated for a shape: the padded extent rounded up to 64 (64 when empty).
  static std::size_t allocationSize(const Shape& shape, platform::TensorDataType type);

  // Throws ANEMemoryError (allocationFailed, or invalidShape for a
  // non-positive dimension).
  static platform::Tensor createAlignedArray(const Shape& shape, platform::TensorDataType type,
                                             bool zeroFill);
  // A new aligned float16 tensor of the same shape; every element converted,
  // whatever the strides of either side. Throws unsupportedDataType unless the
  // input is float32.
  static platform::Tensor convertToFloat16(const platform::Tensor& input);
  // A view over `source`'s memory starting `offset` elements in. Throws
  // invalidShape for a negative offset, a non-positive size or stride, or a
  // view reaching past the source. The view keeps the source's memory alive.
  static platform::Tensor createZeroCopyView(const platform::Tensor& source, std::int64_t offset,
                                             const Shape& shape,
                                             const std::optional<Shape>& strides = std::nullopt);
  // Copies every element; shapes and data types must be equal and the
  // innermost stride 1 on both sides (else invalidShape).
  static void strideAwareCopy(const platform::Tensor& source, platform::Tensor& destination);
};

}  // namespace hearken
