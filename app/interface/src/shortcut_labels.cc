#include "quill/interface/shortcut_labels.h"

#include <array>
#include <utility>

namespace quill {

namespace {

constexpr std::array<std::pair<std::uint32_t, const char*>, 4> kModifiers = {{
    {platform::modifier::control, "Ctrl"},
    {platform::modifier::option, "Alt"},
    {platform::modifier::shift, "Shift"},
    {platform::modifier::command, "Super"},
}};

}  // namespace

QStringList shortcutCapLabels(const platform::KeyCombination& combination) {
  QStringList labels;
  for (const auto& [bit, name] : kModifiers) {
    if (combination.modifiers & bit) labels << QString::fromLatin1(name);
  }
  if (const platform::KeyInfo* key = platform::findKey(combination.keyCode)) {
    labels << QString::fromUtf8(key->label.data(), static_cast<qsizetype>(key->label.size()));
  }
  return labels;
}

QStringList panelShortcutLabels(const std::optional<platform::KeyCombination>& combination) {
  if (!combination) return {QStringLiteral("shortcut")};
  QStringList labels = shortcutCapLabels(*combination);
  for (QString& label : labels) label = label.toLower();
  return labels;
}

}  // namespace quill
