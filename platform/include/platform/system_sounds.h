#pragma once
// The named system sounds ("Blow", "Bottle", ...) and the freedesktop
// sound-theme sound that stands for each on Linux. Names match exactly.

#include <span>
#include <string_view>

namespace platform {

struct SystemSound {
  std::string_view name;
  // A sound name of the freedesktop sound theme, e.g. "complete".
  std::string_view themeSound;
};

std::span<const SystemSound> systemSounds();
// The sound of that name, or nullptr.
const SystemSound* findSystemSound(std::string_view name);

}  // namespace platform
