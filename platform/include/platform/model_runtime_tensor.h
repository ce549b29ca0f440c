#pragma once
// Tensor: a multi-dimensional array of numbers over memory with explicit
// strides, the currency of model inputs and outputs. Copies share the same
// memory (reference semantics); the memory is released through the
// deallocator when the last copy goes away. Not synchronised: the owner of a
// tensor decides who touches its elements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

enum class TensorDataType { float16, float32, float64, int32 };

std::size_t elementSize(TensorDataType type);
std::string_view toString(TensorDataType type);

// IEEE half-precision conversions (round to nearest even).
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t bits);

class Tensor {
 public:
  using Deallocator = std::function<void(void*)>;

  Tensor() = default;

  // Wraps `data`. Shape and strides count elements, outermost first; every
  // dimension must be positive and strides non-negative, with one stride per
  // dimension. `deallocator` (may be empty for borrowed memory) runs once
  // when the last copy is released. Errors carry the code "invalidShape"; on
  // an error the memory stays the caller's.
  static base::Result<Tensor> wrap(void* data, std::vector<std::int64_t> shape,
                                   std::vector<std::int64_t> strides, TensorDataType type,
                                   Deallocator deallocator);
  // A new, zeroed, densely packed tensor owning its memory.
  static Tensor zeros(std::vector<std::int64_t> shape, TensorDataType type);

  explicit operator bool() const { return storage_ != nullptr; }

  const std::vector<std::int64_t>& shape() const { return shape_; }
  const std::vector<std::int64_t>& strides() const { return strides_; }
  TensorDataType dataType() const { return type_; }
  void* data() const;
  // Number of logical elements (the product of the shape; 0 for no shape).
  std::int64_t count() const;
  // True when both tensors view the same memory block.
  bool sharesStorageWith(const Tensor& other) const { return storage_ == other.storage_; }

  // Element access by logical row-major index (0 ..< count()), honouring the
  // strides; values convert to and from the element type.
  double get(std::int64_t index) const;
  void set(std::int64_t index, double value);
  // Byte offset of a logical row-major index from data().
  std::int64_t byteOffset(std::int64_t index) const;

 private:
  struct Storage;
  std::shared_ptr<Storage> storage_;
  std::vector<std::int64_t> shape_;
  std::vector<std::int64_t> strides_;
  TensorDataType type_ = TensorDataType::float32;
};

}  // namespace platform
