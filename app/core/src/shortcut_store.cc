#include "quill/core/shortcut_store.h"

#include <cstdint>
#include <limits>

#include "platform/settings_store.h"
#include "quill/core/settings_keys.h"

namespace quill {

platform::KeyCombination readStoredShortcut(const platform::SettingsStore& settings) {
  const auto code = settings.intValue(keys::kShortcutKeyCode);
  if (!code || *code < 0 || *code > std::numeric_limits<std::uint16_t>::max()) return kDefaultShortcut;
  const auto modifiers = settings.intValue(keys::kShortcutModifiers);
  if (!modifiers || *modifiers < 0 || *modifiers > std::numeric_limits<std::uint32_t>::max()) return kDefaultShortcut;
  const auto keyCode = static_cast<std::uint16_t>(*code);
  if (!platform::findKey(keyCode)) return kDefaultShortcut;
  return {keyCode, static_cast<std::uint32_t>(*modifiers) & platform::modifier::all};
}

void storeShortcut(platform::SettingsStore& settings, const std::optional<platform::KeyCombination>& combination) {
  if (!combination || !platform::findKey(combination->keyCode)) {
    settings.remove(keys::kShortcutKeyCode);
    settings.remove(keys::kShortcutModifiers);
    return;
  }
  settings.set(keys::kShortcutKeyCode, std::int64_t{combination->keyCode});
  settings.set(keys::kShortcutModifiers, std::int64_t{combination->modifiers & platform::modifier::all});
}

}  // namespace quill
