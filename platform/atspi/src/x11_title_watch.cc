#include "x11_title_watch.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "platform/watch_thread.h"
#include "x11_window_ids.h"

namespace platform::native {

struct X11TitleWatch::Watcher {
  using Connection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

  Watcher(Connection c, int p, Changed ch) : connection(std::move(c)), pid(p), changed(std::move(ch)) {}

  Connection connection;
  const int pid;
  const Changed changed;
  WatchStop stopper;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t netName = XCB_NONE;
  xcb_atom_t clientList = XCB_NONE;
  std::set<xcb_window_t> watched;

  // Asks for the root's property and structure changes (new clients), then
  // for the property changes of the process's windows.
  void watchRoot() {
    xcb_connection_t* c = connection.get();
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    netName = internAtom(c, "_NET_WM_NAME");
    clientList = internAtom(c, "_NET_CLIENT_LIST");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    watchWindows();
  }

  void watchWindows() {
    xcb_connection_t* c = connection.get();
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (xcb_window_t window : processWindows(c, pid)) {
      if (watched.insert(window).second) xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
  }

  void run() {
    xcb_connection_t* c = connection.get();
    while (!stopper.requested() && !xcb_connection_has_error(c)) {
      std::set<xcb_window_t> renamed;
      bool rescan = false;
      bool any = false;
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        any = true;
        switch (event->response_type & 0x7f) {
          case XCB_PROPERTY_NOTIFY: {
            auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            bool name = property->atom == netName || property->atom == XCB_ATOM_WM_NAME;
            if (name && watched.count(property->window)) renamed.insert(property->window);
            if (property->window == root && property->atom == clientList) rescan = true;
            break;
          }
          case XCB_CREATE_NOTIFY:
          case XCB_MAP_NOTIFY:
          case XCB_REPARENT_NOTIFY:
            rescan = true;
            break;
          case XCB_DESTROY_NOTIFY:
            watched.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
          default:
            break;
        }
        std::free(event);
      }
      for (xcb_window_t window : renamed) changed(window);
      if (rescan) watchWindows();
      // Reading windows may have queued more events: read them first.
      if (any) continue;
      pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopper.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    }
  }

  void stop() { stopper.request(); }
};

std::unique_ptr<X11TitleWatch> X11TitleWatch::start(const std::string& display, int pid, Changed changed) {
  Watcher::Connection connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), xcb_disconnect);
  if (xcb_connection_has_error(connection.get())) return nullptr;
  auto watcher = std::make_shared<Watcher>(std::move(connection), pid, std::move(changed));
  // Selected before the return, so that no rename after it is missed.
  watcher->watchRoot();
  return std::unique_ptr<X11TitleWatch>(new X11TitleWatch(runOnOwnThread(watcher)));
}

X11TitleWatch::~X11TitleWatch() = default;

}  // namespace platform::native
