#include "platform/native/gnome_shortcut_hot_keys.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace platform::native {

namespace {

constexpr char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kCustomBinding[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kCustomPathPrefix[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr char kKeyboard[] = "org.gnome.desktop.peripherals.keyboard";

// The desktop's own shortcuts, which its compositor or settings daemon
// take before any custom one.
constexpr const char* kShortcutSchemas[] = {
    "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings", kMediaKeys,
};

struct Accelerator {
  std::uint32_t modifiers = 0;
  std::string key;  // lower case
  bool operator==(const Accelerator&) const = default;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// GTK's accelerator syntax: "<Control><Alt>space", "<Primary>q", "<Super>Up".
std::optional<Accelerator> parseAccelerator(std::string_view text) {
  Accelerator parsed;
  while (!text.empty() && text.front() == '<') {
    const auto end = text.find('>');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string name = lower(std::string(text.substr(1, end - 1)));
    if (name == "control" || name == "ctrl" || name == "ctl" || name == "primary") {
      parsed.modifiers |= modifier::control;
    } else if (name == "alt" || name == "mod1") {
      parsed.modifiers |= modifier::option;
    } else if (name == "shift" || name == "shft") {
      parsed.modifiers |= modifier::shift;
    } else if (name == "super" || name == "mod4" || name == "meta") {
      parsed.modifiers |= modifier::command;
    }
    text.remove_prefix(end + 1);
  }
  if (text.empty()) return std::nullopt;
  parsed.key = lower(std::string(text));
  return parsed;
}

std::optional<Accelerator> acceleratorOf(const KeyCombination& combination) {
  const KeyInfo* key = findKey(combination.keyCode);
  if (!key || key->x11KeysymName.empty()) return std::nullopt;
  return Accelerator{combination.modifiers & modifier::all, lower(std::string(key->x11KeysymName))};
}

GSettingsSchema* lookupSchema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// The strings of a key holding one accelerator ("s") or several ("as").
std::vector<std::string> acceleratorsOf(GSettings* settings, const char* key) {
  std::vector<std::string> result;
  GVariant* value = g_settings_get_value(settings, key);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    result.emplace_back(g_variant_get_string(value, nullptr));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** strings = g_variant_get_strv(value, &count);
    for (gsize i = 0; i < count; ++i) result.emplace_back(strings[i]);
    g_free(strings);
  }
  g_variant_unref(value);
  return result;
}

// The name of the desktop's shortcut that holds `wanted`, if one does.
std::optional<std::string> holderOf(const Accelerator& wanted, const std::string& ownPath) {
  for (const char* id : kShortcutSchemas) {
    GSettingsSchema* schema = lookupSchema(id);
    if (!schema) continue;
    Settings settings(g_settings_new_full(schema, nullptr, nullptr));
    gchar** keys = g_settings_schema_list_keys(schema);
    std::optional<std::string> holder;
    for (gchar** key = keys; *key && !holder; ++key) {
      for (const std::string& text : acceleratorsOf(settings.get(), *key)) {
        if (parseAccelerator(text) != wanted) continue;
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, *key);
        const char* summary = g_settings_schema_key_get_summary(schemaKey);
        holder = summary && *summary ? std::string(summary) : std::string(*key);
        g_settings_schema_key_unref(schemaKey);
        break;
      }
    }
    g_strfreev(keys);
    g_settings_schema_unref(schema);
    if (holder) return holder;
  }
  // Custom shortcuts of the user or of other programs.
  Settings mediaKeys(g_settings_new(kMediaKeys));
  gchar** paths = g_settings_get_strv(mediaKeys.get(), "custom-keybindings");
  std::optional<std::string> holder;
  for (gchar** path = paths; *path && !holder; ++path) {
    if (ownPath == *path) continue;
    Settings custom(g_settings_new_with_path(kCustomBinding, *path));
    gchar* binding = g_settings_get_string(custom.get(), "binding");
    if (parseAccelerator(binding) == wanted) {
      gchar* name = g_settings_get_string(custom.get(), "name");
      holder = std::string("the custom shortcut \"") + name + "\"";
      g_free(name);
    }
    g_free(binding);
  }
  g_strfreev(paths);
  return holder;
}

std::vector<std::string> customPaths(GSettings* mediaKeys) {
  std::vector<std::string> result;
  gchar** paths = g_settings_get_strv(mediaKeys, "custom-keybindings");
  for (gchar** path = paths; *path; ++path) result.emplace_back(*path);
  g_strfreev(paths);
  return result;
}

void setCustomPaths(GSettings* mediaKeys, const std::vector<std::string>& paths) {
  std::vector<const gchar*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  g_settings_set_strv(mediaKeys, "custom-keybindings", list.data());
}

}  // namespace

GnomeShortcutHotKeys::GnomeShortcutHotKeys(Options options)
    : options_(std::move(options)), binding_(std::make_shared<Binding>()) {
  binding_->path = std::string(kCustomPathPrefix) + options_.id + "/";
}

bool GnomeShortcutHotKeys::available() {
  for (const char* id : {kMediaKeys, kCustomBinding}) {
    GSettingsSchema* schema = lookupSchema(id);
    if (!schema) return false;
    g_settings_schema_unref(schema);
  }
  return true;
}

std::string GnomeShortcutHotKeys::accelerator(const KeyCombination& combination) {
  const auto parsed = acceleratorOf(combination);
  if (!parsed) return {};
  std::string text;
  if (parsed->modifiers & modifier::control) text += "<Control>";
  if (parsed->modifiers & modifier::option) text += "<Alt>";
  if (parsed->modifiers & modifier::shift) text += "<Shift>";
  if (parsed->modifiers & modifier::command) text += "<Super>";
  return text + std::string(findKey(combination.keyCode)->x11KeysymName);
}

std::string GnomeShortcutHotKeys::commandLine(const std::vector<std::string>& command) {
  // Plain words stay as they are, so that the line reads as the user would
  // type it; anything else is quoted whole.
  const auto plain = [](const std::string& argument) {
    return !argument.empty() && std::all_of(argument.begin(), argument.end(), [](unsigned char c) {
      return std::isalnum(c) || std::string_view("/._-+=:,@%").find(static_cast<char>(c)) != std::string_view::npos;
    });
  };
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += ' ';
    if (plain(argument)) {
      line += argument;
      continue;
    }
    line += '\'';
    for (char c : argument) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

base::Result<std::unique_ptr<HotKeyRegistration>> GnomeShortcutHotKeys::registerHotKey(KeyCombination combination) {
  combination.modifiers &= modifier::all;
  const auto wanted = acceleratorOf(combination);
  if (!wanted) return base::failure("hotKeys.unknownKey", "the key has no counterpart on this desktop");
  if (!available()) {
    return base::failure("hotKeys.unavailable", "the desktop's shortcut settings are not installed");
  }
  const std::string& path = binding_->path;
  std::lock_guard lock(binding_->mutex);
  if (auto holder = holderOf(*wanted, path)) {
    return base::failure("hotKeys.taken", "GNOME's shortcut \"" + *holder + "\" uses it");
  }
  Settings custom(g_settings_new_with_path(kCustomBinding, path.c_str()));
  g_settings_set_string(custom.get(), "name", options_.name.c_str());
  g_settings_set_string(custom.get(), "command", commandLine(options_.command).c_str());
  g_settings_set_string(custom.get(), "binding", accelerator(combination).c_str());
  Settings mediaKeys(g_settings_new(kMediaKeys));
  auto paths = customPaths(mediaKeys.get());
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.push_back(path);
    setCustomPaths(mediaKeys.get(), paths);
  }
  g_settings_sync();
  const unsigned generation = ++binding_->generation;
  return std::make_unique<HotKeyRegistration>(combination, std::make_shared<HotKeyHandlers>(),
                                              [binding = binding_, generation] { binding->remove(generation); });
}

KeyRepeat GnomeShortcutHotKeys::commandRepeat() const {
  KeyRepeat repeat;
  GSettingsSchema* schema = lookupSchema(kKeyboard);
  if (!schema) return repeat;
  const bool complete = g_settings_schema_has_key(schema, "repeat") && g_settings_schema_has_key(schema, "delay") &&
                        g_settings_schema_has_key(schema, "repeat-interval");
  if (complete) {
    Settings keyboard(g_settings_new_full(schema, nullptr, nullptr));
    repeat.enabled = g_settings_get_boolean(keyboard.get(), "repeat");
    repeat.delay = std::chrono::milliseconds(g_settings_get_uint(keyboard.get(), "delay"));
    repeat.interval = std::chrono::milliseconds(g_settings_get_uint(keyboard.get(), "repeat-interval"));
  }
  g_settings_schema_unref(schema);
  return repeat;
}

void GnomeShortcutHotKeys::Binding::remove(unsigned removed) {
  std::lock_guard lock(mutex);
  // A newer registration wrote the binding since: it stays.
  if (removed != generation) return;
  Settings mediaKeys(g_settings_new(kMediaKeys));
  auto paths = customPaths(mediaKeys.get());
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  setCustomPaths(mediaKeys.get(), paths);
  Settings custom(g_settings_new_with_path(kCustomBinding, path.c_str()));
  g_settings_reset(custom.get(), "binding");
  g_settings_reset(custom.get(), "command");
  g_settings_reset(custom.get(), "name");
  g_settings_sync();
}

}  // namespace platform::native
