#include "atspi_core.h"

#include <deque>

#include "atspi_element.h"

namespace platform::native {

namespace {

// How many elements a search for the focused one may visit when no focus
// event told where it is.
constexpr int kFocusSearchLimit = 20000;

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  bool has = states && atspi_state_set_contains(states, state);
  if (states) g_object_unref(states);
  return has;
}

void onFocusEvent(AtspiEvent* event, void* data) {
  auto* core = static_cast<AtspiCore*>(data);
  if (event->source) {
    std::string bus = busOf(event->source);
    auto it = core->lastFocus.find(bus);
    if (event->detail1) {
      if (it != core->lastFocus.end()) g_object_unref(it->second);
      core->lastFocus[bus] = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    } else if (it != core->lastFocus.end() && it->second == event->source) {
      g_object_unref(it->second);
      core->lastFocus.erase(it);
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// The first application on the accessibility bus that `matches`, with a
// reference the caller owns; nullptr when none does.
AtspiAccessible* findApplication(const std::function<bool(AtspiAccessible*)>& matches) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  AtspiAccessible* found = nullptr;
  gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (matches(app)) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace

void AtspiCore::start() {
  if (!thread->connected()) return;
  focusListener = atspi_event_listener_new(onFocusEvent, this, nullptr);
  atspi_event_listener_register(focusListener, "object:state-changed:focused", nullptr);
}

void AtspiCore::stop() {
  if (focusListener) {
    atspi_event_listener_deregister(focusListener, "object:state-changed:focused", nullptr);
    g_object_unref(focusListener);
    focusListener = nullptr;
  }
  for (auto& [type, listener] : eventListeners) {
    atspi_event_listener_deregister(listener, type.c_str(), nullptr);
    g_object_unref(listener);
  }
  eventListeners.clear();
  for (auto& [bus, accessible] : lastFocus) g_object_unref(accessible);
  lastFocus.clear();
  registrations.clear();
  observers.clear();
}

AXElement AtspiCore::wrap(AtspiAccessible* accessible) {
  if (atspi_accessible_get_role(accessible, nullptr) == ATSPI_ROLE_APPLICATION) {
    GError* error = nullptr;
    guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (!error) return AtspiElement::application(weak_from_this(), static_cast<int>(pid));
    g_error_free(error);
  }
  return AtspiElement::object(weak_from_this(), accessible);
}

AtspiAccessible* AtspiCore::applicationOf(int pid) {
  if (pid <= 0) return nullptr;
  return findApplication([pid](AtspiAccessible* app) {
    GError* error = nullptr;
    guint appPid = atspi_accessible_get_process_id(app, &error);
    if (error) {
      g_error_free(error);
      return false;
    }
    return static_cast<int>(appPid) == pid;
  });
}

AtspiAccessible* AtspiCore::activeWindowOf(AtspiAccessible* application) {
  gint count = atspi_accessible_get_child_count(application, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
    if (!window) continue;
    if (hasState(window, ATSPI_STATE_ACTIVE)) return window;
    g_object_unref(window);
  }
  return nullptr;
}

AtspiAccessible* AtspiCore::frontmostApplication() {
  if (frontmostPid) {
    if (auto pid = frontmostPid()) {
      if (AtspiAccessible* app = applicationOf(*pid)) return app;
    }
  }
  // Without an answer from the window manager: the application with an
  // active window.
  return findApplication([this](AtspiAccessible* app) {
    AtspiAccessible* window = activeWindowOf(app);
    if (window) g_object_unref(window);
    return window != nullptr;
  });
}

AtspiAccessible* AtspiCore::focusedElementOf(AtspiAccessible* application) {
  // What the application last said, while it still holds.
  if (auto it = lastFocus.find(busOf(application)); it != lastFocus.end()) {
    if (hasState(it->second, ATSPI_STATE_FOCUSED) && !hasState(it->second, ATSPI_STATE_DEFUNCT)) {
      return static_cast<AtspiAccessible*>(g_object_ref(it->second));
    }
  }
  // Otherwise search the shown parts of the active window (all windows when
  // none is active), breadth first.
  std::deque<AtspiAccessible*> queue;
  if (AtspiAccessible* active = activeWindowOf(application)) {
    queue.push_back(active);
  } else {
    gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
      if (AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr)) {
        queue.push_back(window);
      }
    }
  }
  AtspiAccessible* found = nullptr;
  for (int visited = 0; !queue.empty() && !found && visited < kFocusSearchLimit; ++visited) {
    AtspiAccessible* current = queue.front();
    queue.pop_front();
    AtspiStateSet* states = atspi_accessible_get_state_set(current);
    bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    bool manyChildren = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states) g_object_unref(states);
    if (focused) {
      found = current;
      break;
    }
    if (shown && !manyChildren) {
      gint count = atspi_accessible_get_child_count(current, nullptr);
      for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, nullptr)) {
          queue.push_back(child);
        }
      }
    }
    g_object_unref(current);
  }
  for (AtspiAccessible* rest : queue) g_object_unref(rest);
  return found;
}

void AtspiCore::dispatch(AXElement element, const std::string& bus, const std::string& notification) {
  std::vector<std::shared_ptr<const AXObserverCallback>> callbacks;
  for (const auto& registration : registrations) {
    if (registration.bus != bus || registration.notification != notification) continue;
    if (registration.element && !(*registration.element == element)) continue;
    auto observer = observers.find(registration.observer);
    if (observer != observers.end()) callbacks.push_back(observer->second.callback);
  }
  for (const auto& callback : callbacks) (*callback)(element, notification);
}

}  // namespace platform::native
