#include "platform/key_combination.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// Sorted by code. Labels are what Linux desktops show for the key; keysym
// names what X11 calls the key in the same place on a PC keyboard.
constexpr std::array kKeys = {
    KeyInfo{0x00, "A", "a"},
    KeyInfo{0x01, "S", "s"},
    KeyInfo{0x02, "D", "d"},
    KeyInfo{0x03, "F", "f"},
    KeyInfo{0x04, "H", "h"},
    KeyInfo{0x05, "G", "g"},
    KeyInfo{0x06, "Z", "z"},
    KeyInfo{0x07, "X", "x"},
    KeyInfo{0x08, "C", "c"},
    KeyInfo{0x09, "V", "v"},
    KeyInfo{0x0B, "B", "b"},
    KeyInfo{0x0C, "Q", "q"},
    KeyInfo{0x0D, "W", "w"},
    KeyInfo{0x0E, "E", "e"},
    KeyInfo{0x0F, "R", "r"},
    KeyInfo{0x10, "Y", "y"},
    KeyInfo{0x11, "T", "t"},
    KeyInfo{0x12, "1", "1"},
    KeyInfo{0x13, "2", "2"},
    KeyInfo{0x14, "3", "3"},
    KeyInfo{0x15, "4", "4"},
    KeyInfo{0x16, "6", "6"},
    KeyInfo{0x17, "5", "5"},
    KeyInfo{0x18, "=", "equal"},
    KeyInfo{0x19, "9", "9"},
    KeyInfo{0x1A, "7", "7"},
    KeyInfo{0x1B, "-", "minus"},
    KeyInfo{0x1C, "8", "8"},
    KeyInfo{0x1D, "0", "0"},
    KeyInfo{0x1E, "]", "bracketright"},
    KeyInfo{0x1F, "O", "o"},
    KeyInfo{0x20, "U", "u"},
    KeyInfo{0x21, "[", "bracketleft"},
    KeyInfo{0x22, "I", "i"},
    KeyInfo{0x23, "P", "p"},
    KeyInfo{0x24, "Return", "Return"},
    KeyInfo{0x25, "L", "l"},
    KeyInfo{0x26, "J", "j"},
    KeyInfo{0x27, "'", "apostrophe"},
    KeyInfo{0x28, "K", "k"},
    KeyInfo{0x29, ";", "semicolon"},
    KeyInfo{0x2A, "\\", "backslash"},
    KeyInfo{0x2B, ",", "comma"},
    KeyInfo{0x2C, "/", "slash"},
    KeyInfo{0x2D, "N", "n"},
    KeyInfo{0x2E, "M", "m"},
    KeyInfo{0x2F, ".", "period"},
    KeyInfo{0x30, "Tab", "Tab"},
    KeyInfo{0x31, "Space", "space"},
    KeyInfo{0x32, "`", "grave"},
    KeyInfo{0x33, "Backspace", "BackSpace"},
    KeyInfo{0x35, "Esc", "Escape"},
    KeyInfo{0x36, "Super", "Super_R"},
    KeyInfo{0x37, "Super", "Super_L"},
    KeyInfo{0x38, "Shift", "Shift_L"},
    KeyInfo{0x39, "CapsLock", "Caps_Lock"},
    KeyInfo{0x3A, "Alt", "Alt_L"},
    KeyInfo{0x3B, "Ctrl", "Control_L"},
    KeyInfo{0x3C, "Shift", "Shift_R"},
    KeyInfo{0x3D, "Alt", "Alt_R"},
    KeyInfo{0x3E, "Ctrl", "Control_R"},
    KeyInfo{0x3F, "Fn", ""},
    KeyInfo{0x40, "F17", "F17"},
    KeyInfo{0x41, "Num+.", "KP_Decimal"},
    KeyInfo{0x43, "Num+*", "KP_Multiply"},
    KeyInfo{0x45, "Num++", "KP_Add"},
    KeyInfo{0x47, "Clear", "Clear"},
    KeyInfo{0x48, "Volume Up", "XF86AudioRaiseVolume"},
    KeyInfo{0x49, "Volume Down", "XF86AudioLowerVolume"},
    KeyInfo{0x4A, "Volume Mute", "XF86AudioMute"},
    KeyInfo{0x4B, "Num+/", "KP_Divide"},
    KeyInfo{0x4C, "Enter", "KP_Enter"},
    KeyInfo{0x4E, "Num+-", "KP_Subtract"},
    KeyInfo{0x4F, "F18", "F18"},
    KeyInfo{0x50, "F19", "F19"},
    KeyInfo{0x51, "Num+=", "KP_Equal"},
    KeyInfo{0x52, "Num+0", "KP_0"},
    KeyInfo{0x53, "Num+1", "KP_1"},
    KeyInfo{0x54, "Num+2", "KP_2"},
    KeyInfo{0x55, "Num+3", "KP_3"},
    KeyInfo{0x56, "Num+4", "KP_4"},
    KeyInfo{0x57, "Num+5", "KP_5"},
    KeyInfo{0x58, "Num+6", "KP_6"},
    KeyInfo{0x59, "Num+7", "KP_7"},
    KeyInfo{0x5A, "F20", "F20"},
    KeyInfo{0x5B, "Num+8", "KP_8"},
    KeyInfo{0x5C, "Num+9", "KP_9"},
    KeyInfo{0x60, "F5", "F5"},
    KeyInfo{0x61, "F6", "F6"},
    KeyInfo{0x62, "F7", "F7"},
    KeyInfo{0x63, "F3", "F3"},
    KeyInfo{0x64, "F8", "F8"},
    KeyInfo{0x65, "F9", "F9"},
    KeyInfo{0x67, "F11", "F11"},
    KeyInfo{0x69, "F13", "F13"},
    KeyInfo{0x6A, "F16", "F16"},
    KeyInfo{0x6B, "F14", "F14"},
    KeyInfo{0x6D, "F10", "F10"},
    KeyInfo{0x6F, "F12", "F12"},
    KeyInfo{0x71, "F15", "F15"},
    // The help key sits where PC keyboards have Insert, and is shown as it.
    KeyInfo{0x72, "Ins", "Insert"},
    KeyInfo{0x73, "Home", "Home"},
    KeyInfo{0x74, "PgUp", "Prior"},
    KeyInfo{0x75, "Del", "Delete"},
    KeyInfo{0x76, "F4", "F4"},
    KeyInfo{0x77, "End", "End"},
    KeyInfo{0x78, "F2", "F2"},
    KeyInfo{0x79, "PgDown", "Next"},
    KeyInfo{0x7A, "F1", "F1"},
    KeyInfo{0x7B, "Left", "Left"},
    KeyInfo{0x7C, "Right", "Right"},
    KeyInfo{0x7D, "Down", "Down"},
    KeyInfo{0x7E, "Up", "Up"},
};

constexpr bool sortedByCode() {
  for (std::size_t i = 1; i < kKeys.size(); ++i) {
    if (kKeys[i - 1].code >= kKeys[i].code) return false;
  }
  return true;
}
static_assert(sortedByCode());

}  // namespace

std::span<const KeyInfo> knownKeys() { return kKeys; }

const KeyInfo* findKey(std::uint16_t code) {
  auto it = std::lower_bound(kKeys.begin(), kKeys.end(), code,
                             [](const KeyInfo& key, std::uint16_t c) { return key.code < c; });
  return it != kKeys.end() && it->code == code ? &*it : nullptr;
}

const KeyInfo* findKeyByX11Name(std::string_view name) {
  if (name.empty()) return nullptr;
  auto it = std::find_if(kKeys.begin(), kKeys.end(),
                         [&](const KeyInfo& key) { return key.x11KeysymName == name; });
  return it != kKeys.end() ? &*it : nullptr;
}

std::string describe(const KeyCombination& combination) {
  std::string text;
  auto add = [&](std::string_view part) {
    if (!text.empty()) text += '+';
    text += part;
  };
  if (combination.modifiers & modifier::control) add("control");
  if (combination.modifiers & modifier::option) add("option");
  if (combination.modifiers & modifier::shift) add("shift");
  if (combination.modifiers & modifier::command) add("command");
  const KeyInfo* key = findKey(combination.keyCode);
  if (key && !key->x11KeysymName.empty()) {
    add(key->x11KeysymName);
  } else {
    add("key#" + std::to_string(combination.keyCode));
  }
  return text;
}

std::string displayText(const KeyCombination& combination) {
  static constexpr std::pair<std::uint32_t, std::string_view> kModifiers[] = {
      {modifier::control, "Ctrl"},
      {modifier::option, "Alt"},
      {modifier::shift, "Shift"},
      {modifier::command, "Super"},
  };
  std::string text;
  auto add = [&](std::string_view part) {
    if (!text.empty()) text += '+';
    text += part;
  };
  for (const auto& [bit, name] : kModifiers) {
    if (combination.modifiers & bit) add(name);
  }
  if (const KeyInfo* key = findKey(combination.keyCode)) add(key->label);
  return text;
}

}  // namespace platform
