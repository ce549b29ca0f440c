#pragma once
// Keys and key combinations as the product stores them: the platform's
// standard virtual key codes (49 is the space bar) and the event-modifier-flag
// encoding of the modifiers (option is 0x80000). Backends map them onto their
// own keys; the stored values never change with the platform.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

namespace modifier {
inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;
// The four modifier bits; every other bit of a stored value is ignored.
inline constexpr std::uint32_t all = shift | control | option | command;
}  // namespace modifier

// Virtual key codes the product names in code.
namespace keycode {
inline constexpr std::uint16_t a = 0;
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
}  // namespace keycode

// One key the product knows: its code, the label shown for it in menus and
// messages (as Linux desktops name it: "Space", "Esc", "PgUp", "Num+1"), and
// the X11 keysym name the Linux backends map it to (empty when the key has no
// counterpart there, like the function key).
struct KeyInfo {
  std::uint16_t code = 0;
  std::string_view label;
  std::string_view x11KeysymName;
};

// Every known key, in ascending code order.
std::span<const KeyInfo> knownKeys();
// The key of `code`; nullptr for a code the product does not know.
const KeyInfo* findKey(std::uint16_t code);
// The key whose X11 keysym name is `name`; nullptr when none.
const KeyInfo* findKeyByX11Name(std::string_view name);

struct KeyCombination {
  std::uint16_t keyCode = 0;
  // Modifier bits (see `modifier`); bits outside modifier::all are dropped by
  // every consumer.
  std::uint32_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// A readable form for logs and records: the modifiers in the order control,
// option, shift, command, then the key's X11 name or its code, joined by "+":
// "option+space", "command+v", "key#63".
std::string describe(const KeyCombination& combination);

// How the combination is shown to the user, everywhere one is shown (menus,
// messages): as Linux desktops write it, the modifiers in the order Ctrl,
// Alt, Shift, Super (command), then the key's label, joined by "+":
// "Alt+Space", "Ctrl+Shift+D". A key the product does not know shows the
// modifiers alone.
std::string displayText(const KeyCombination& combination);

// The chords the dictation road posts, in the product's terms: command means
// the platform's shortcut modifier (Control on Linux).
namespace chord {
inline constexpr KeyCombination copy{keycode::c, modifier::command};
inline constexpr KeyCombination paste{keycode::v, modifier::command};
}  // namespace chord

}  // namespace platform
