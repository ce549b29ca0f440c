#include "window_manager_ready.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "xcb_atoms.h"

namespace qmtest {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds kMapAgainAfter{15};

bool hasProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
  const bool present = reply && xcb_get_property_value_length(reply) > 0;
  std::free(reply);
  return present;
}

// Whether the window list `property` of `root` holds `window`.
bool listsWindow(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property, xcb_window_t window) {
  auto* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  bool listed = false;
  if (reply && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    listed = std::find(windows, windows + count, window) != windows + count;
  }
  std::free(reply);
  return listed;
}

}  // namespace

WindowManagerStage awaitWindowManager(xcb_connection_t* connection, const std::function<bool()>& gaveUp,
                                      SteadyClock::time_point deadline) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
  const xcb_atom_t state = internAtom(connection, "WM_STATE");
  // Property changes on both windows wake the wait; they are selected
  // before the first look, so that none goes unnoticed.
  const uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &propertyChanges);
  const xcb_window_t probe = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &propertyChanges);
  xcb_map_window(connection, probe);
  xcb_flush(connection);
  auto mapped = SteadyClock::now();

  WindowManagerStage stage = WindowManagerStage::absent;
  while (true) {
    if (stage == WindowManagerStage::absent && hasProperty(connection, root, check)) {
      stage = WindowManagerStage::announced;
    }
    if (hasProperty(connection, probe, state)) {
      stage = WindowManagerStage::managing;
      break;
    }
    const auto now = SteadyClock::now();
    if (now >= deadline || gaveUp()) break;
    // A window manager that announced itself long ago but still leaves the
    // probe alone may have missed its mapping while it started up: the probe
    // asks again.
    if (stage == WindowManagerStage::announced && now - mapped >= kMapAgainAfter) {
      xcb_unmap_window(connection, probe);
      xcb_map_window(connection, probe);
      xcb_flush(connection);
      mapped = now;
    }
    // An event read along with a reply is queued already: look again at once.
    bool queued = false;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
      queued = true;
      std::free(event);
    }
    if (!queued) {
      const auto slice = std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(100));
      pollfd wake{xcb_get_file_descriptor(connection), POLLIN, 0};
      ::poll(&wake, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    }
    if (xcb_connection_has_error(connection)) throw std::runtime_error("DesktopSession: the display went away");
  }
  xcb_destroy_window(connection, probe);
  xcb_flush(connection);
  // The next client of the display may get the probe's window id: the
  // window manager must have let the probe go first, or it takes that
  // client's first window for the probe (openbox then keeps it at the
  // probe's place and size, without the state it asked for).
  if (stage == WindowManagerStage::managing) {
    const xcb_atom_t clients = internAtom(connection, "_NET_CLIENT_LIST");
    while (listsWindow(connection, root, clients, probe) && SteadyClock::now() < deadline && !gaveUp()) {
      ::poll(nullptr, 0, 10);
    }
  }
  return stage;
}

}  // namespace qmtest
