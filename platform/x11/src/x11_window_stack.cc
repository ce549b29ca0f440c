#include "platform/native/x11_window_stack.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "base/malloc_ptr.h"

namespace platform::native {

namespace {

// An xcb reply, freed with free().
template <class T>
using Reply = base::MallocPtr<T>;

// A window manager nests the application window a few levels inside its
// frame; a deeper search would only walk the application's own windows.
constexpr int kFrameDepth = 4;

base::Error unavailable(std::string message) { return base::Error{"x11.unavailable", std::move(message)}; }

class X11WindowStack final : public WindowStack {
 public:
  explicit X11WindowStack(std::string display) : display_(std::move(display)) {}
  ~X11WindowStack() override {
    if (connection_) xcb_disconnect(connection_);
  }

  base::Result<std::optional<std::uint32_t>> windowAt(AXPoint point) const override {
    std::lock_guard lock(mutex_);
    if (auto status = connectLocked(); !status) return base::failure(status.error());
    const auto x = static_cast<std::int16_t>(std::lround(std::floor(point.x)));
    const auto y = static_cast<std::int16_t>(std::lround(std::floor(point.y)));
    // The server's own answer: the topmost mapped child of the root whose
    // area and input shape hold the point, the window a click goes to.
    Reply<xcb_translate_coordinates_reply_t> top(
        xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, root_, root_, x, y), nullptr));
    if (!top) return base::failure(unavailable("The X server did not tell which window is at the point"));
    if (top->child == XCB_NONE) return std::optional<std::uint32_t>();
    const xcb_window_t frame = top->child;
    const xcb_window_t client = clientIn(frame);
    if (client == frame || holds(client, x, y)) return std::optional<std::uint32_t>(client);
    // On the window manager's decorations around the application window.
    return std::optional<std::uint32_t>(frame);
  }

 private:
  base::Status connectLocked() const {
    if (connection_ && !xcb_connection_has_error(connection_)) return {};
    if (connection_) xcb_disconnect(std::exchange(connection_, nullptr));
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      return base::failure(unavailable("There is no X display to tell which window is on top"));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
      xcb_disconnect(connection);
      return base::failure(unavailable("The X display has no screen " + std::to_string(screenNumber)));
    }
    const char* name = "WM_STATE";
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    connection_ = connection;
    root_ = screens.data->root;
    wmState_ = atom ? atom->atom : XCB_NONE;
    return {};
  }

  // The window manager marks the application windows it manages with
  // WM_STATE: the first such window in `frame`'s tree (breadth first), or
  // `frame` itself where none is (no window manager, or a window such as a
  // menu that places itself).
  xcb_window_t clientIn(xcb_window_t frame) const {
    if (wmState_ == XCB_NONE) return frame;
    std::deque<std::pair<xcb_window_t, int>> queue{{frame, 0}};
    while (!queue.empty()) {
      auto [window, depth] = queue.front();
      queue.pop_front();
      Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, window, wmState_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
      if (state && state->type != XCB_NONE) return window;
      if (depth == kFrameDepth) continue;
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      // Top of the stack first.
      for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) queue.emplace_back(children[i], depth + 1);
    }
    return frame;
  }

  // Whether the root point (x, y) lies in `window`'s area.
  bool holds(xcb_window_t window, std::int16_t x, std::int16_t y) const {
    Reply<xcb_translate_coordinates_reply_t> local(
        xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, root_, window, x, y), nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!local || !geometry) return false;
    return local->dst_x >= 0 && local->dst_y >= 0 && local->dst_x < geometry->width && local->dst_y < geometry->height;
  }

  const std::string display_;
  mutable std::mutex mutex_;
  mutable xcb_connection_t* connection_ = nullptr;
  mutable xcb_window_t root_ = XCB_NONE;
  mutable xcb_atom_t wmState_ = XCB_NONE;
};

}  // namespace

std::shared_ptr<WindowStack> createX11WindowStack(const std::string& display) {
  return std::make_shared<X11WindowStack>(display);
}

}  // namespace platform::native
