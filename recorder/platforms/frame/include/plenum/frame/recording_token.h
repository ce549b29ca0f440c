#pragma once
// RecordingToken: names one recording for the life of the process. A
// meeting can be recorded more than once, so its id is no key for what
// belongs to one recording (its shutdown hold, its slot). A regular value.

#include <compare>
#include <cstdint>
#include <string>

namespace plenum {

struct RecordingToken {
  std::uint64_t value = 0;

  // A token no earlier call returned. Thread-safe.
  static RecordingToken next();

  std::string toString() const { return "#" + std::to_string(value); }
  auto operator<=>(const RecordingToken&) const = default;
};

}  // namespace plenum
