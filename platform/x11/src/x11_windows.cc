#include "x11_windows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::native {

namespace {

constexpr int kMaxWindowClimb = 64;

}  // namespace

int owningPid(Display* display, Window window) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  xcb_intern_atom_reply_t* atomReply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 11, "_NET_WM_PID"), nullptr);
  if (!atomReply) return 0;
  xcb_atom_t pidAtom = atomReply->atom;
  std::free(atomReply);
  if (pidAtom == XCB_NONE) return 0;
  auto current = static_cast<xcb_window_t>(window);
  for (int step = 0; step < kMaxWindowClimb && current != XCB_NONE; ++step) {
    auto property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, current, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (property) {
      int pid = 0;
      if (property->format == 32 && xcb_get_property_value_length(property) >= 4) {
        std::uint32_t value;
        std::memcpy(&value, xcb_get_property_value(property), sizeof value);
        pid = static_cast<int>(value);
      }
      std::free(property);
      if (pid > 0) return pid;
    }
    auto tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr);
    if (!tree) return 0;
    xcb_window_t parent = tree->parent;
    bool atRoot = parent == tree->root || parent == XCB_NONE;
    std::free(tree);
    if (atRoot) return 0;
    current = parent;
  }
  return 0;
}

int focusedPid(Display* display) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  return owningPid(display, focus);
}

}  // namespace platform::native
