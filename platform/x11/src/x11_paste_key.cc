#include "x11_paste_key.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace platform::native {

namespace {

constexpr int kMaxClimb = 32;
constexpr std::uint16_t kInsertKey = 0x72;

// Window classes of terminals that paste the primary selection with
// Shift+Insert, and of those that paste the clipboard with Ctrl+Shift+V.
constexpr std::array<std::string_view, 2> kInsertTerminals{"XTerm", "UXTerm"};
constexpr std::array<std::string_view, 12> kShiftTerminals{
    "Gnome-terminal", "gnome-terminal-server", "konsole",  "Xfce4-terminal", "Mate-terminal", "Lxterminal",
    "Terminator",     "Tilix",                 "kitty",    "Alacritty",      "URxvt",         "org.gnome.Console"};

// The class of `window` or of the nearest ancestor that names one (the
// second string of WM_CLASS).
std::string windowClass(Display* display, Window window) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  auto current = static_cast<xcb_window_t>(window);
  for (int step = 0; step < kMaxClimb && current != XCB_NONE; ++step) {
    auto property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, current, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (property) {
      const char* value = static_cast<const char*>(xcb_get_property_value(property));
      const std::string both(value, static_cast<std::size_t>(xcb_get_property_value_length(property)));
      std::free(property);
      if (auto split = both.find('\0'); split != std::string::npos && split + 1 < both.size()) {
        std::string found = both.substr(split + 1);
        if (auto end = found.find('\0'); end != std::string::npos) found.resize(end);
        if (!found.empty()) return found;
      }
    }
    auto tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
    if (!tree) break;
    const xcb_window_t parent = tree->parent;
    const bool atRoot = parent == tree->root;
    std::free(tree);
    if (atRoot) break;
    current = parent;
  }
  return {};
}

}  // namespace

KeyCombination pasteKeyForFocus(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return chord::paste;
  const std::string found = windowClass(display, focus);
  auto among = [&found](const auto& classes) {
    return std::find(classes.begin(), classes.end(), found) != classes.end();
  };
  if (among(kInsertTerminals)) return {kInsertKey, modifier::shift};
  if (among(kShiftTerminals)) return {keycode::v, modifier::control | modifier::shift};
  return chord::paste;
}

}  // namespace platform::native
