#include "x11_window_ids.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/malloc_ptr.h"

namespace platform::native {

namespace {

// An xcb reply, freed with free().
template <class T>
using Reply = base::MallocPtr<T>;

std::optional<std::string> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type) {
  if (name == XCB_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr));
  if (!reply || reply->type == XCB_NONE) return std::nullopt;
  auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, data + xcb_get_property_value_length(reply.get()));
}

struct Candidate {
  xcb_window_t window;
  std::string title;
  AXRect frame;
};

}  // namespace

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

std::vector<xcb_window_t> processWindows(xcb_connection_t* connection, int pid) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
  std::vector<xcb_window_t> windows;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
  if (!tree) return windows;
  auto* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    windows.push_back(children[i]);
    Reply<xcb_query_tree_reply_t> inner(xcb_query_tree_reply(connection, xcb_query_tree(connection, children[i]), nullptr));
    if (!inner) continue;
    auto* grandchildren = xcb_query_tree_children(inner.get());
    for (int j = 0; j < xcb_query_tree_children_length(inner.get()); ++j) windows.push_back(grandchildren[j]);
  }
  std::erase_if(windows, [&](xcb_window_t window) {
    auto owner = property(connection, window, pidAtom, XCB_ATOM_CARDINAL);
    if (!owner || owner->size() < 4) return true;
    std::uint32_t value;
    std::memcpy(&value, owner->data(), sizeof value);
    return static_cast<int>(value) != pid;
  });
  return windows;
}

std::optional<std::uint32_t> findWindowId(const std::string& display, int pid, const std::string& title,
                                          const std::optional<AXRect>& frame) {
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owner(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection)) return std::nullopt;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_atom_t nameAtom = internAtom(connection, "_NET_WM_NAME");
  xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");

  std::vector<Candidate> candidates;
  for (xcb_window_t window : processWindows(connection, pid)) {
    Candidate candidate{window, {}, {}};
    candidate.title = property(connection, window, nameAtom, utf8)
                          .value_or(property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or(""));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr));
    if (geometry && origin) {
      candidate.frame = {{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                         {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
    }
    candidates.push_back(std::move(candidate));
  }

  auto near = [](const AXRect& a, const AXRect& b) {
    return std::abs(a.origin.x - b.origin.x) <= 2 && std::abs(a.origin.y - b.origin.y) <= 2 &&
           std::abs(a.size.width - b.size.width) <= 2 && std::abs(a.size.height - b.size.height) <= 2;
  };
  const Candidate* best = nullptr;
  for (const auto& candidate : candidates) {
    bool titled = !title.empty() && candidate.title == title;
    bool placed = frame && near(candidate.frame, *frame);
    if (titled && placed) return candidate.window;
    if ((titled || placed) && !best) best = &candidate;
  }
  if (best) return best->window;
  if (candidates.size() == 1) return candidates.front().window;
  return std::nullopt;
}

}  // namespace platform::native
