#pragma once
// ByteCursor: reads little-endian integers, base-128 varints and byte runs
// from a view of bytes it does not own. Every read checks what is left first
// and fails (nullopt) instead of reading past the end; a failed read leaves
// the position where it was. Lengths and offsets are 64-bit throughout.
//
// Varints are LevelDB's: seven bits a byte, least significant group first,
// the high bit set on every byte but the last. At most 9 bytes are read, so a
// value never exceeds 63 bits; a 9th byte with the high bit set fails.
//
// Not thread-safe (one cursor per reader); cheap to copy.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace formats {

inline std::uint16_t loadLittle16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t loadLittle32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t loadLittle64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the readers assume a little-endian host");

class ByteCursor {
 public:
  static constexpr int kMaxVarintBytes = 9;

  explicit ByteCursor(std::string_view data) : data_(data) {}

  std::uint64_t position() const { return position_; }
  std::uint64_t remaining() const { return data_.size() - position_; }
  bool atEnd() const { return position_ == data_.size(); }
  std::string_view rest() const { return data_.substr(position_); }

  std::optional<std::uint8_t> readByte() {
    if (remaining() < 1) return std::nullopt;
    return static_cast<std::uint8_t>(data_[position_++]);
  }

  std::optional<std::uint32_t> readFixed32() {
    if (remaining() < 4) return std::nullopt;
    const auto v = loadLittle32(data_.data() + position_);
    position_ += 4;
    return v;
  }

  std::optional<std::uint64_t> readFixed64() {
    if (remaining() < 8) return std::nullopt;
    const auto v = loadLittle64(data_.data() + position_);
    position_ += 8;
    return v;
  }

  std::optional<std::uint64_t> readVarint64() {
    std::uint64_t value = 0;
    std::uint64_t p = position_;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
      if (p >= data_.size()) return std::nullopt;
      const auto byte = static_cast<std::uint8_t>(data_[p++]);
      value |= static_cast<std::uint64_t>(byte & 0x7Fu) << (7 * i);
      if ((byte & 0x80u) == 0) {
        position_ = p;
        return value;
      }
    }
    return std::nullopt;
  }

  // A length: a varint, which by the 9-byte rule is never negative.
  std::optional<std::uint64_t> readVarintLength() { return readVarint64(); }

  // The next `count` bytes, as a view into the cursor's data.
  std::optional<std::string_view> readBytes(std::uint64_t count) {
    if (count > remaining()) return std::nullopt;
    const auto view = data_.substr(position_, count);
    position_ += count;
    return view;
  }

  // A varint length followed by that many bytes.
  std::optional<std::string_view> readLengthPrefixed() {
    const auto saved = position_;
    const auto length = readVarintLength();
    if (!length) return std::nullopt;
    auto bytes = readBytes(*length);
    if (!bytes) position_ = saved;
    return bytes;
  }

  bool skip(std::uint64_t count) { return readBytes(count).has_value(); }

 private:
  std::string_view data_;
  std::uint64_t position_ = 0;
};

}  // namespace formats
