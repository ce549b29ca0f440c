#pragma once
// Uuid: a 128-bit identifier; random ones are version 4 from the
// cryptographic random source. Text form is upper-case and hyphenated,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". A regular value type.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Uuid {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // The nil UUID (all zero).
  Uuid() = default;
  explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A new random version-4 UUID. Thread-safe. Throws std::runtime_error when
  // the random source fails (it never yields a predictable value).
  static Uuid random();

  // Parses the 36-character hyphenated form, in any case. Anything else
  // (braces, missing hyphens, other lengths) yields nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  // Upper-case hyphenated text.
  std::string toString() const;

  const Bytes& bytes() const { return bytes_; }
  bool isNil() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace base

template <>
struct std::hash<base::Uuid> {
  size_t operator()(const base::Uuid& uuid) const noexcept;
};
