#include "x11_layout_keys.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace platform::native {

namespace {

char32_t characterOf(KeySym keysym) { return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym)); }

bool printable(char32_t character) { return character >= 0x20 && character != 0x7f; }

}  // namespace

void LayoutKeys::Free::operator()(XkbDescPtr map) const { XkbFreeKeyboard(map, XkbAllComponentsMask, True); }
void LayoutKeys::Free::operator()(xkb_context* context) const { xkb_context_unref(context); }
void LayoutKeys::Free::operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
void LayoutKeys::Free::operator()(xkb_state* state) const { xkb_state_unref(state); }

std::optional<LayoutKeys> LayoutKeys::read(Display* display) {
  LayoutKeys keys;
  // The key types with their masks and preserved modifiers, and each key's
  // types and actions.
  keys.map_.reset(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd));
  if (!keys.map_) return std::nullopt;
  // The whole map as the applications' xkbcommon reads it.
  xcb_connection_t* connection = XGetXCBConnection(display);
  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    return std::nullopt;
  }
  keys.context_.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  if (!keys.context_) return std::nullopt;
  keys.keymap_.reset(xkb_x11_keymap_new_from_device(keys.context_.get(), connection,
                                                    xkb_x11_get_core_keyboard_device_id(connection),
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keys.keymap_) return std::nullopt;
  keys.state_.reset(xkb_state_new(keys.keymap_.get()));
  if (!keys.state_) return std::nullopt;
  keys.low_ = static_cast<int>(xkb_keymap_min_keycode(keys.keymap_.get()));
  keys.high_ = static_cast<int>(xkb_keymap_max_keycode(keys.keymap_.get()));
  if (!keys.readState(display)) return std::nullopt;
  return keys;
}

bool LayoutKeys::readState(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return false;
  // Latched modifiers act on the next key only, and held ones are released
  // before typing: the locks stay for every key.
  if (state.group == group_ && state.locked_mods == lockedModifiers_ && !alone_.empty()) return true;
  group_ = state.group;
  lockedModifiers_ = state.locked_mods;
  predict();
  return true;
}


namespace {

// The keysym on the level that `state` selects for `keycode`, before any
// capitalisation; NoSymbol for none or several.
xkb_keysym_t levelKeysym(xkb_keymap* keymap, xkb_state* state, xkb_keycode_t keycode, xkb_layout_index_t layout) {
  const xkb_keysym_t* syms = nullptr;
  const xkb_level_index_t level = xkb_state_key_get_level(state, keycode, layout);
  return xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, level, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

}  // namespace

void LayoutKeys::predict() {
  const auto count = static_cast<std::size_t>(high_ - low_ + 1);
  const bool capsLock = lockedModifiers_ & LockMask;
  // The same press without Lock, for GTK 3's reading.
  std::unique_ptr<xkb_state, Free> unlocked(xkb_state_new(keymap_.get()));
  for (bool shifted : {false, true}) {
    std::vector<Typed>& typed = shifted ? shifted_ : alone_;
    typed.assign(count, {});
    // The modifiers and the group a key press carries, as the applications
    // hand them to xkbcommon; the group comes into each key's range there.
    const unsigned shift = shifted ? ShiftMask : 0;
    xkb_state_update_mask(state_.get(), shift, 0, lockedModifiers_, 0, 0, group_);
    xkb_state_update_mask(unlocked.get(), shift, 0, lockedModifiers_ & ~LockMask, 0, 0, group_);
    for (std::size_t i = 0; i < count; ++i) {
      const auto keycode = static_cast<xkb_keycode_t>(low_ + static_cast<int>(i));
      const xkb_layout_index_t layout = xkb_state_key_get_layout(state_.get(), keycode);
      if (layout == XKB_LAYOUT_INVALID) continue;
      // xkbcommon's reading, with its capitalisation.
      const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_.get(), keycode);
      // GTK 3's: Lock is consumed only where it changes the keysym and no
      // entry of the type preserves it.
      xkb_keysym_t gtk = levelKeysym(keymap_.get(), state_.get(), keycode, layout);
      if (capsLock) {
        const bool consumed = !preservesLock(static_cast<KeyCode>(keycode), layout) &&
                              levelKeysym(keymap_.get(), unlocked.get(), keycode, layout) != gtk;
        if (!consumed) gtk = xkb_keysym_to_upper(gtk);
      }
      // Where the readings differ, the key types nothing sure.
      if (gtk != keysym) continue;
      typed[i].keysym = keysym;
      typed[i].character = xkb_state_key_get_utf32(state_.get(), keycode);
    }
  }
}

KeySym LayoutKeys::keysym(KeyCode keycode, bool shifted) const {
  if (keycode < low_ || keycode > high_) return NoSymbol;
  return (shifted ? shifted_ : alone_)[static_cast<std::size_t>(keycode - low_)].keysym;
}

std::optional<MappedKey> LayoutKeys::find(KeySym wanted, int low, int high) const {
  const char32_t character = characterOf(wanted);
  // Control characters (Return) go by their own keysyms only: the keypad's
  // Enter is no line break to every window.
  for (bool sameCharacter : {false, true}) {
    if (sameCharacter && !printable(character)) break;
    for (bool shifted : {false, true}) {
      const std::vector<Typed>& typed = shifted ? shifted_ : alone_;
      for (int keycode = std::max(low, low_); keycode <= std::min(high, high_); ++keycode) {
        const Typed& key = typed[static_cast<std::size_t>(keycode - low_)];
        if (key.keysym == NoSymbol) continue;
        const bool types = sameCharacter ? key.character == character : key.keysym == wanted;
        if (types) return MappedKey{static_cast<KeyCode>(keycode), shifted};
      }
    }
  }
  return std::nullopt;
}

std::optional<MappedKey> LayoutKeys::keyFor(KeySym wanted) const { return find(wanted, low_, high_); }

std::optional<MappedKey> LayoutKeys::keyTyping(KeyCode keycode, KeySym wanted) const {
  return find(wanted, keycode, keycode);
}

namespace {

// The level of `type` that `modifiers` select: its first active entry that
// matches them, else the first level.
int levelOf(const XkbKeyTypeRec& type, unsigned modifiers) {
  for (int e = 0; e < type.map_count; ++e) {
    const XkbKTMapEntryRec& entry = type.map[e];
    if (entry.active && (modifiers & type.mods.mask) == entry.mods.mask) return entry.level;
  }
  return 0;
}

bool typePreservesLock(const XkbKeyTypeRec& type) {
  for (int e = 0; type.preserve && e < type.map_count; ++e) {
    if (type.preserve[e].mask & LockMask) return true;
  }
  return false;
}

}  // namespace

bool LayoutKeys::preservesLock(KeyCode keycode, unsigned layout) const {
  if (keycode < map_->min_key_code || keycode > map_->max_key_code) return false;
  if (layout >= XkbKeyNumGroups(map_.get(), keycode)) return false;
  return typePreservesLock(*XkbKeyKeyType(map_.get(), keycode, layout));
}

std::optional<SpareKeyType> LayoutKeys::spareTypeFor(KeySym keysym) const {
  const auto sym = static_cast<xkb_keysym_t>(keysym);
  const xkb_keysym_t upper = xkb_keysym_to_upper(sym);
  const xkb_keysym_t lower = xkb_keysym_to_lower(sym);
  const KeySym other = upper != sym ? upper : lower;
  const XkbClientMapRec& map = *map_->map;
  for (bool shifted : {false, true}) {
    const unsigned modifiers = lockedModifiers_ | (shifted ? ShiftMask : 0u);
    for (int index = 0; index < map.num_types; ++index) {
      const XkbKeyTypeRec& type = map.types[index];
      const int level = levelOf(type, modifiers);
      if (!(modifiers & LockMask) || other == keysym) {
        // Nothing for Caps Lock to change: one level serves.
        if (type.num_levels == 1) return SpareKeyType{index, shifted, 0, keysym};
        continue;
      }
      if (typePreservesLock(type) || levelOf(type, modifiers & ~LockMask) == level) continue;
      return SpareKeyType{index, shifted, level, other};
    }
  }
  return std::nullopt;
}

std::optional<KeyCode> LayoutKeys::keycodeNamed(std::string_view name) const {
  const xkb_keycode_t keycode = xkb_keymap_key_by_name(keymap_.get(), std::string(name).c_str());
  if (keycode == XKB_KEYCODE_INVALID || keycode > 255) return std::nullopt;
  return static_cast<KeyCode>(keycode);
}

std::optional<KeyCode> LayoutKeys::modifierKey(unsigned modifier, unsigned held) const {
  // Each key's level as a press reads it with the held keys down and the
  // locks on, in the group in use.
  std::unique_ptr<xkb_state, Free> state(xkb_state_new(keymap_.get()));
  if (!state) return std::nullopt;
  xkb_state_update_mask(state.get(), held, 0, lockedModifiers_, 0, 0, group_);
  XkbDescPtr map = map_.get();
  for (int keycode = std::max(low_, static_cast<int>(map->min_key_code));
       keycode <= std::min(high_, static_cast<int>(map->max_key_code)); ++keycode) {
    if (!XkbKeyHasActions(map, keycode)) continue;
    const auto key = static_cast<xkb_keycode_t>(keycode);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state.get(), key);
    if (layout == XKB_LAYOUT_INVALID || layout >= XkbKeyNumGroups(map, keycode)) continue;
    const xkb_level_index_t level = xkb_state_key_get_level(state.get(), key, layout);
    if (level >= XkbKeyGroupWidth(map, keycode, layout)) continue;
    // The server resolves the modifiers of an action it took from the key's
    // modifier map into its mask.
    const XkbAction& action = *XkbKeyActionEntry(map, keycode, level, layout);
    if (action.type == XkbSA_SetMods && (action.mods.mask & modifier) &&
        !(action.mods.mask & ~(modifier | LockMask))) {
      return static_cast<KeyCode>(keycode);
    }
  }
  return std::nullopt;
}

}  // namespace platform::native
