#pragma once
// KeyRepeat: how a desktop repeats a held key: the key presses again after a
// delay, then again and again at an interval, until it is let go.

#include <chrono>

namespace platform {

struct KeyRepeat {
  bool enabled = true;
  // From the press to the first repeat, then between two repeats. The
  // common desktops' defaults.
  std::chrono::milliseconds delay{500};
  std::chrono::milliseconds interval{30};
  bool operator==(const KeyRepeat&) const = default;
};

}  // namespace platform
