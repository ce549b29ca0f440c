// The X11 window stack on a display with a window manager (openbox): the
// window a click reaches follows the stacking order the window manager
// keeps, its frames and the windows that place themselves.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/native/x11_window_stack.h"
#include "testing/desktop_session.h"
#include "testing/wait_until.h"

namespace platform::native {
namespace {

using namespace std::chrono_literals;

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool holds(AXPoint p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

// A client of the test display with application windows of its own, asking
// the window manager for what users' programs ask.
class StackClient {
 public:
  explicit StackClient(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~StackClient() { xcb_disconnect(connection_); }

  xcb_atom_t atom(const char* name) {
    auto reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
  }

  // An application window at the place it asks for (as users' programs
  // that remember their place do); `above`: kept above the others.
  xcb_window_t window(Rect at, bool above) {
    xcb_window_t w = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, at.x, at.y, at.width, at.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char wmClass[] = "stack\0Stack";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // WM_NORMAL_HINTS: the user's own position and size.
    std::uint32_t hints[18] = {1 | 2, std::uint32_t(at.x), std::uint32_t(at.y), std::uint32_t(at.width),
                               std::uint32_t(at.height)};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    if (above) {
      const xcb_atom_t state = atom("_NET_WM_STATE_ABOVE");
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }

  // A window that places itself (a menu, a pop-up): the window manager
  // leaves it alone.
  xcb_window_t popup(Rect at) {
    xcb_window_t w = xcb_generate_id(connection_);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, at.x, at.y, at.width, at.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(connection_, w);
    xcb_flush(connection_);
    return w;
  }

  std::vector<std::uint32_t> cardinals(xcb_window_t w, const char* name) {
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
      auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }
  bool hasProperty(xcb_window_t w, const char* name) {
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    bool has = reply && reply->type != XCB_NONE;
    std::free(reply);
    return has;
  }
  bool viewable(xcb_window_t w) {
    auto reply = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr);
    bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
  }
  // Managed, shown and framed by the window manager.
  bool ready(xcb_window_t w) {
    return hasProperty(w, "WM_STATE") && viewable(w) && cardinals(w, "_NET_FRAME_EXTENTS").size() == 4;
  }
  Rect area(xcb_window_t w) {
    auto origin = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, w, root_, 0, 0),
                                                  nullptr);
    auto geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr);
    Rect r;
    if (origin && geometry) r = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    std::free(origin);
    std::free(geometry);
    return r;
  }
  // Asks the window manager, as a pager does, to activate `w` (raising it
  // within its layer).
  void activate(xcb_window_t w) { request(w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0}); }
  void keepAbove(xcb_window_t w, bool above) {
    request(w, "_NET_WM_STATE", {above ? 1u : 0u, atom("_NET_WM_STATE_ABOVE"), 0, 2});
  }
  std::optional<xcb_window_t> active() {
    auto values = cardinals(root_, "_NET_ACTIVE_WINDOW");
    return values.empty() ? std::nullopt : std::optional<xcb_window_t>(values.front());
  }
  std::optional<xcb_window_t> topOfStack() {
    auto values = cardinals(root_, "_NET_CLIENT_LIST_STACKING");
    return values.empty() ? std::nullopt : std::optional<xcb_window_t>(values.back());
  }

 private:
  void request(xcb_window_t w, const char* type, std::vector<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom(type);
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
};

std::optional<std::uint32_t> at(WindowStack& stack, AXPoint point) {
  auto found = stack.windowAt(point);
  EXPECT_TRUE(found.ok()) << found.error().message;
  return found.ok() ? *found : std::nullopt;
}

TEST(X11WindowStackTest, AClickReachesTheWindowTheWindowManagerStacksOnTop) {
  qmtest::DesktopSession session;  // with openbox
  auto stack = createX11WindowStack(session.display());
  StackClient client(session.display());

  // The meeting's window, and its controls kept above it, over part of it.
  const xcb_window_t meeting = client.window({100, 100, 400, 300}, false);
  const xcb_window_t controls = client.window({250, 200, 300, 200}, true);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return client.ready(meeting) && client.ready(controls); }))
      << "openbox did not manage the windows";
  // Activating the meeting raises it, yet the controls stay above it.
  client.activate(meeting);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] {
    return client.active() == meeting && client.topOfStack() == controls;
  })) << "the meeting did not become active below the controls";

  const Rect meetingArea = client.area(meeting);
  const Rect controlsArea = client.area(controls);
  const auto extents = client.cardinals(controls, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  // Where both windows are; where only the meeting is; the controls' title
  // bar over the meeting's area.
  const AXPoint both{controlsArea.x + 10.0, controlsArea.y + 10.0};
  const AXPoint meetingOnly{meetingArea.x + 10.0, meetingArea.y + 10.0};
  const AXPoint titleBar{controlsArea.x + 10.0, controlsArea.y - extents[2] / 2.0};
  auto describe = [](const Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  };
  SCOPED_TRACE("meeting " + describe(meetingArea) + ", controls " + describe(controlsArea));
  ASSERT_TRUE(meetingArea.holds(both) && controlsArea.holds(both));
  ASSERT_GE(extents[2], 2u) << "the controls have no title bar";
  ASSERT_TRUE(meetingArea.holds(titleBar));
  const Rect controlsFrame{controlsArea.x - int(extents[0]), controlsArea.y - int(extents[2]),
                           controlsArea.width + int(extents[0] + extents[1]),
                           controlsArea.height + int(extents[2] + extents[3])};
  ASSERT_FALSE(controlsFrame.holds(meetingOnly));

  EXPECT_EQ(at(*stack, both), controls);
  EXPECT_EQ(at(*stack, meetingOnly), meeting);
  const auto onFrame = at(*stack, titleBar);
  EXPECT_TRUE(onFrame.has_value());
  EXPECT_NE(onFrame, meeting) << "the controls' frame takes a click there";
  EXPECT_NE(onFrame, controls);
  EXPECT_EQ(at(*stack, {1270, 790}), std::nullopt) << "no window on the desktop's corner";

  // No longer kept above: the active meeting is on top.
  client.keepAbove(controls, false);
  client.activate(meeting);
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return client.topOfStack() == meeting; }))
      << "openbox did not raise the meeting";
  EXPECT_EQ(at(*stack, both), meeting);

  // A window that places itself above everything (a pop-up) takes the point.
  const xcb_window_t popup = client.popup({int(both.x) - 5, int(both.y) - 5, 20, 20});
  ASSERT_TRUE(qmtest::waitUntil(qmtest::kStepLimit, [&] { return client.viewable(popup); }));
  EXPECT_EQ(at(*stack, both), popup);
}

TEST(X11WindowStackTest, WithoutADisplayItCannotTell) {
  auto stack = createX11WindowStack(":65535");
  auto found = stack->windowAt({10, 10});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().code, "x11.unavailable");
}

}  // namespace
}  // namespace platform::native
