#pragma once
// Sounds: named system sounds ("Blow", "Bottle", ...). Playing is
// fire-and-forget; false when the sound is unknown or cannot be played.

#include <string_view>

namespace platform {

class Sounds {
 public:
  virtual ~Sounds() = default;
  virtual bool play(std::string_view name) = 0;
};

}  // namespace platform
