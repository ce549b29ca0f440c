#include <cstdlib>
#include <cstring>

#include "platform/model_runtime_tensor.h"

namespace platform {

std::size_t elementSize(TensorDataType type) {
  switch (type) {
    case TensorDataType::float16: return 2;
    case TensorDataType::float64: return 8;
    case TensorDataType::float32:
    case TensorDataType::int32: return 4;
  }
  return 4;
}

std::string_view toString(TensorDataType type) {
  switch (type) {
    case TensorDataType::float16: return "float16";
    case TensorDataType::float32: return "float32";
    case TensorDataType::float64: return "float64";
    case TensorDataType::int32: return "int32";
  }
  return "float32";
}

std::uint16_t floatToHalf(float value) {
  std::uint32_t f;
  std::memcpy(&f, &value, 4);
  const std::uint32_t sign = (f >> 16) & 0x8000u;
  const std::uint32_t exponent = (f >> 23) & 0xffu;
  std::uint32_t mantissa = f & 0x7fffffu;
  if (exponent == 0xff) {  // infinity or NaN (keep NaN quiet and non-zero)
    return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0));
  }
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 0x1f) return static_cast<std::uint16_t>(sign | 0x7c00u);  // overflow to infinity
  if (e <= 0) {                                                      // subnormal or zero
    if (e < -10) return static_cast<std::uint16_t>(sign);
    mantissa |= 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into infinity
  return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t bits) {
  const std::uint32_t sign = (bits & 0x8000u) << 16;
  std::uint32_t exponent = (bits >> 10) & 0x1fu;
  std::uint32_t mantissa = bits & 0x3ffu;
  std::uint32_t f;
  if (exponent == 0x1f) {
    f = sign | 0x7f800000u | (mantissa << 13);
  } else if (exponent == 0) {
    if (mantissa == 0) {
      f = sign;
    } else {
      int e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while ((mantissa & 0x400u) == 0);
      f = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else {
    f = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float out;
  std::memcpy(&out, &f, 4);
  return out;
}

struct Tensor::Storage {
  void* data = nullptr;
  Deallocator deallocator;
  ~Storage() {
    if (deallocator) deallocator(data);
  }
};

base::Result<Tensor> Tensor::wrap(void* data, std::vector<std::int64_t> shape,
                                  std::vector<std::int64_t> strides, TensorDataType type,
                                  Deallocator deallocator) {
  // Validate before taking ownership: on failure the caller keeps the memory.
  if (shape.size() != strides.size()) {
    return base::failure("invalidShape", "shape and strides differ in length");
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] <= 0 || strides[i] < 0) {
      return base::failure("invalidShape", "dimensions must be positive and strides non-negative");
    }
  }
  if (!data && !shape.empty()) return base::failure("invalidShape", "no memory");
  auto storage = std::make_shared<Storage>();
  storage->data = data;
  storage->deallocator = std::move(deallocator);
  Tensor tensor;
  tensor.storage_ = std::move(storage);
  tensor.shape_ = std::move(shape);
  tensor.strides_ = std::move(strides);
  tensor.type_ = type;
  return tensor;
}

Tensor Tensor::zeros(std::vector<std::int64_t> shape, TensorDataType type) {
  std::vector<std::int64_t> strides(shape.size(), 1);
  std::int64_t count = 1;
  for (std::size_t i = shape.size(); i-- > 0;) {
    strides[i] = count;
    count *= shape[i];
  }
  const std::size_t bytes = static_cast<std::size_t>(shape.empty() ? 0 : count) * elementSize(type);
  void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
  auto result = wrap(memory, std::move(shape), std::move(strides), type, [](void* p) { std::free(p); });
  if (!result) {
    std::free(memory);
    return Tensor();
  }
  return std::move(result).value();
}

void* Tensor::data() const { return storage_ ? storage_->data : nullptr; }

std::int64_t Tensor::count() const {
  if (shape_.empty()) return 0;
  std::int64_t n = 1;
  for (auto d : shape_) n *= d;
  return n;
}

std::int64_t Tensor::byteOffset(std::int64_t index) const {
  std::int64_t offset = 0;
  for (std::size_t i = shape_.size(); i-- > 0;) {
    offset += (index % shape_[i]) * strides_[i];
    index /= shape_[i];
  }
  return offset * static_cast<std::int64_t>(elementSize(type_));
}

double Tensor::get(std::int64_t index) const {
  const auto* p = static_cast<const unsigned char*>(data()) + byteOffset(index);
  switch (type_) {
    case TensorDataType::float16: {
      std::uint16_t h;
      std::memcpy(&h, p, 2);
      return halfToFloat(h);
    }
    case TensorDataType::float32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TensorDataType::float64: {
      double v;
      std::memcpy(&v, p, 8);
      return v;
    }
    case TensorDataType::int32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
  return 0;
}

void Tensor::set(std::int64_t index, double value) {
  auto* p = static_cast<unsigned char*>(data()) + byteOffset(index);
  switch (type_) {
    case TensorDataType::float16: {
      const std::uint16_t h = floatToHalf(static_cast<float>(value));
      std::memcpy(p, &h, 2);
      break;
    }
    case TensorDataType::float32: {
      const float v = static_cast<float>(value);
      std::memcpy(p, &v, 4);
      break;
    }
    case TensorDataType::float64: std::memcpy(p, &value, 8); break;
    case TensorDataType::int32: {
      const auto v = static_cast<std::int32_t>(value);
      std::memcpy(p, &v, 4);
      break;
    }
  }
}

}  // namespace platform
