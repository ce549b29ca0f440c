#pragma once
// How model tensors are described in the recognizer's error texts. Internal.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/model_runtime_tensor.h"

namespace hearken::detail {

// "[1, 1024, 188]".
std::string shapeText(const std::vector<std::int64_t>& shape);
// "1x640x2".
std::string dimensionsText(const std::vector<std::int64_t>& shape);
// The raw number of an element type in the model format: 65552 float16,
// 65568 float32, 65600 float64, 131104 int32.
int dataTypeRawValue(platform::TensorDataType type);

}  // namespace hearken::detail
