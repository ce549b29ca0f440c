#include "tensor_format.h"

namespace hearken::detail {

std::string shapeText(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

std::string dimensionsText(const std::vector<std::int64_t>& shape) {
  std::string text;
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? "x" : "") + std::to_string(shape[i]);
  return text;
}

int dataTypeRawValue(platform::TensorDataType type) {
  switch (type) {
    case platform::TensorDataType::float16: return 0x10000 | 16;
    case platform::TensorDataType::float32: return 0x10000 | 32;
    case platform::TensorDataType::float64: return 0x10000 | 64;
    case platform::TensorDataType::int32: return 0x20000 | 32;
  }
  return 0;
}

}  // namespace hearken::detail
