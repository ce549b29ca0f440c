#include "ewmh_connection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform::native {

namespace {

template <class T>
struct Reply {
  T* reply = nullptr;
  explicit Reply(T* r) : reply(r) {}
  ~Reply() { std::free(reply); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

constexpr const char* kAtomNames[] = {
    "_NET_ACTIVE_WINDOW",      "_NET_WM_PID",       "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING", "_NET_SUPPORTING_WM_CHECK", "_GTK_APPLICATION_ID",
    "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_NAME",
};
enum AtomIndex {
  kActiveWindow,
  kWmPid,
  kClientList,
  kClientListStacking,
  kSupportingWmCheck,
  kGtkApplicationId,
  kKdeDesktopFile,
  kWmName,
  kAtomCount
};

// Source indication of an activation request: a pager, i.e. on the user's
// behalf, which window managers honour over focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;
constexpr int kMaxClimb = 64;

std::string processName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

struct EwmhConnection::Impl {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t atoms[kAtomCount] = {};

  bool ok() const { return connection && !xcb_connection_has_error(connection); }

  // The raw value of a property, or nullopt when the window has none.
  std::optional<std::vector<std::uint8_t>> property(xcb_window_t window, xcb_atom_t atom,
                                                    std::uint8_t* format = nullptr) const {
    if (!ok() || atom == XCB_NONE) return std::nullopt;
    Reply reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    auto* data = static_cast<std::uint8_t*>(xcb_get_property_value(reply.reply));
    int length = xcb_get_property_value_length(reply.reply);
    if (format) *format = reply->format;
    return std::vector<std::uint8_t>(data, data + length);
  }

  std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, xcb_atom_t atom) const {
    std::uint8_t format = 0;
    auto raw = property(window, atom, &format);
    if (!raw || format != 32) return std::nullopt;
    std::vector<std::uint32_t> values(raw->size() / 4);
    std::memcpy(values.data(), raw->data(), values.size() * 4);
    return values;
  }

  std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t atom) const {
    auto values = cardinals(window, atom);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
  }

  // The NUL-separated texts of a string property.
  std::vector<std::string> texts(xcb_window_t window, xcb_atom_t atom) const {
    std::uint8_t format = 0;
    auto raw = property(window, atom, &format);
    std::vector<std::string> result;
    if (!raw || format != 8) return result;
    std::string current;
    for (auto byte : *raw) {
      if (byte == 0) {
        result.push_back(std::move(current));
        current.clear();
      } else {
        current += static_cast<char>(byte);
      }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
  }

  std::string text(xcb_window_t window, xcb_atom_t atom) const {
    auto values = texts(window, atom);
    return values.empty() ? std::string() : values.front();
  }

  bool isClient(xcb_window_t window) const {
    return property(window, XCB_ATOM_WM_CLASS).has_value() ||
           property(window, atoms[kWmPid]).has_value();
  }

  std::vector<xcb_window_t> children(xcb_window_t window) const {
    Reply tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) return {};
    auto* first = xcb_query_tree_children(tree.reply);
    return {first, first + xcb_query_tree_children_length(tree.reply)};
  }

  xcb_window_t parentOf(xcb_window_t window) const {
    Reply tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->parent : XCB_NONE;
  }

  bool viewable(xcb_window_t window) const {
    Reply attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  bool check(xcb_void_cookie_t cookie) const {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
  }
};

EwmhConnection::EwmhConnection(const std::string& display) : impl_(std::make_unique<Impl>()) {
  int screenNumber = 0;
  impl_->connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (!impl_->ok()) return;
  auto iterator = xcb_setup_roots_iterator(xcb_get_setup(impl_->connection));
  for (int i = 0; i < screenNumber && iterator.rem; ++i) xcb_screen_next(&iterator);
  if (!iterator.rem) return;
  impl_->root = iterator.data->root;
  xcb_intern_atom_cookie_t cookies[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i) {
    cookies[i] = xcb_intern_atom(impl_->connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                 kAtomNames[i]);
  }
  for (int i = 0; i < kAtomCount; ++i) {
    Reply reply(xcb_intern_atom_reply(impl_->connection, cookies[i], nullptr));
    if (reply) impl_->atoms[i] = reply->atom;
  }
}

EwmhConnection::~EwmhConnection() {
  if (impl_->connection) xcb_disconnect(impl_->connection);
}

bool EwmhConnection::connected() const { return impl_->ok() && impl_->root != XCB_NONE; }

int EwmhConnection::fileDescriptor() const {
  return impl_->connection ? xcb_get_file_descriptor(impl_->connection) : -1;
}

std::vector<EwmhConnection::Window> EwmhConnection::clientWindows() const {
  if (!connected()) return {};
  // The window manager's lists, stacking order first.
  for (auto atom : {impl_->atoms[kClientListStacking], impl_->atoms[kClientList]}) {
    if (auto list = impl_->cardinals(impl_->root, atom)) return *list;
  }
  // No window manager: the mapped top-level windows are the clients.
  std::vector<Window> clients;
  for (auto child : impl_->children(impl_->root)) {
    if (impl_->viewable(child) && impl_->isClient(child)) clients.push_back(child);
  }
  return clients;
}

std::optional<EwmhConnection::Window> EwmhConnection::activeWindow() const {
  if (!connected()) return std::nullopt;
  if (auto active = impl_->cardinals(impl_->root, impl_->atoms[kActiveWindow])) {
    if (active->empty() || active->front() == XCB_NONE) return std::nullopt;
    return active->front();
  }
  // No window manager: the client holding the input focus.
  Reply focus(xcb_get_input_focus_reply(impl_->connection, xcb_get_input_focus(impl_->connection),
                                        nullptr));
  if (!focus) return std::nullopt;
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < kMaxClimb; ++depth) {
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == impl_->root) {
      return std::nullopt;
    }
    if (impl_->isClient(window)) return window;
    window = impl_->parentOf(window);
  }
  return std::nullopt;
}

std::optional<RunningApplication> EwmhConnection::applicationOf(Window window) const {
  if (!connected()) return std::nullopt;
  RunningApplication app;
  app.pid = static_cast<int>(impl_->cardinal(window, impl_->atoms[kWmPid]).value_or(0));
  auto wmClass = impl_->texts(window, XCB_ATOM_WM_CLASS);  // instance, class
  std::string instance = wmClass.size() > 0 ? wmClass[0] : "";
  std::string className = wmClass.size() > 1 ? wmClass[1] : instance;
  app.bundleIdentifier = impl_->text(window, impl_->atoms[kGtkApplicationId]);
  if (app.bundleIdentifier.empty()) app.bundleIdentifier = impl_->text(window, impl_->atoms[kKdeDesktopFile]);
  if (app.bundleIdentifier.empty()) app.bundleIdentifier = className;
  app.name = className;
  if (app.pid > 0 && (app.name.empty() || app.bundleIdentifier.empty())) {
    std::string process = processName(app.pid);
    if (app.name.empty()) app.name = process;
    if (app.bundleIdentifier.empty()) app.bundleIdentifier = process;
  }
  if (app.pid <= 0 && app.bundleIdentifier.empty()) return std::nullopt;
  return app;
}

std::optional<EwmhConnection::WindowInfo> EwmhConnection::describe(Window window) const {
  if (!connected()) return std::nullopt;
  auto* connection = impl_->connection;
  Reply geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  if (!geometry) return std::nullopt;
  Reply origin(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, impl_->root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  WindowInfo info;
  info.title = impl_->text(window, impl_->atoms[kWmName]);
  if (info.title.empty()) info.title = impl_->text(window, XCB_ATOM_WM_NAME);
  info.x = origin->dst_x;
  info.y = origin->dst_y;
  info.width = geometry->width;
  info.height = geometry->height;
  info.viewable = impl_->viewable(window);
  return info;
}

std::vector<EwmhConnection::Monitor> EwmhConnection::monitors() const {
  if (!connected()) return {};
  auto* connection = impl_->connection;
  std::vector<Monitor> result;
  Reply reply(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, impl_->root, 1), nullptr));
  if (reply) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem; xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* info = it.data;
      const int outputs = xcb_randr_monitor_info_outputs_length(info);
      const std::uint32_t id = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
      result.push_back({id, info->x, info->y, info->width, info->height});
    }
  }
  if (result.empty()) {
    Reply geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, impl_->root), nullptr));
    if (geometry) result.push_back({1, 0, 0, geometry->width, geometry->height});
  }
  return result;
}

std::optional<std::array<std::uint8_t, 3>> EwmhConnection::rootPixel(int x, int y) const {
  if (!connected()) return std::nullopt;
  auto* connection = impl_->connection;
  Reply image(xcb_get_image_reply(connection,
                                  xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, impl_->root, static_cast<std::int16_t>(x),
                                                static_cast<std::int16_t>(y), 1, 1, ~0u),
                                  nullptr));
  if (!image || (image->depth != 24 && image->depth != 32)) return std::nullopt;
  if (xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
  if (xcb_get_image_data_length(image.reply) < 4) return std::nullopt;
  const std::uint8_t* bgrx = xcb_get_image_data(image.reply);
  return std::array<std::uint8_t, 3>{bgrx[2], bgrx[1], bgrx[0]};
}

bool EwmhConnection::hasWindowManager() const {
  auto check = impl_->cardinal(impl_->root, impl_->atoms[kSupportingWmCheck]);
  if (!check || *check == XCB_NONE) return false;
  return impl_->cardinal(*check, impl_->atoms[kSupportingWmCheck]) == check;
}

bool EwmhConnection::activate(const std::vector<Window>& windows) {
  if (!connected() || windows.empty()) return false;
  bool accepted = true;
  if (hasWindowManager()) {
    for (auto window : windows) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = impl_->atoms[kActiveWindow];
      event.data.data32[0] = kSourcePager;
      event.data.data32[1] = XCB_CURRENT_TIME;
      accepted = impl_->check(xcb_send_event_checked(
                     impl_->connection, 0, impl_->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&event))) &&
                 accepted;
    }
    return accepted;
  }
  for (auto window : windows) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    accepted = impl_->check(xcb_configure_window_checked(impl_->connection, window,
                                                         XCB_CONFIG_WINDOW_STACK_MODE, &above)) &&
               accepted;
  }
  return impl_->check(xcb_set_input_focus_checked(impl_->connection, XCB_INPUT_FOCUS_PARENT,
                                                  windows.back(), XCB_CURRENT_TIME)) &&
         accepted;
}

bool EwmhConnection::watchActiveWindow() {
  if (!connected()) return false;
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  return impl_->check(xcb_change_window_attributes_checked(impl_->connection, impl_->root,
                                                           XCB_CW_EVENT_MASK, &mask));
}

bool EwmhConnection::takeActiveWindowChanges() {
  bool changed = false;
  if (!impl_->connection) return false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->connection)) {
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (notify->window == impl_->root && notify->atom == impl_->atoms[kActiveWindow]) changed = true;
    }
    std::free(event);
  }
  return changed;
}

}  // namespace platform::native
