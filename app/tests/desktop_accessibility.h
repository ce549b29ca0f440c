#pragma once
// A small walker over the accessibility (AT-SPI) tree of a test desktop, as
// a screen reader sees it: find an application's element by role and name,
// read its states, press it through its action, and hear the menu items that
// receive the focus. The library caches the tree and updates it from events
// that only a GLib main loop would deliver, so every lookup reads the
// application afresh. Elements handed out are owned (g_object_unref).

#include <atspi/atspi.h>

#include <string>
#include <vector>

namespace qmdesktop {

class DesktopAccessibility {
 public:
  DesktopAccessibility() { atspi_init(); }
  ~DesktopAccessibility() {
    if (listener_) {
      atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
      g_object_unref(listener_);
    }
  }
  DesktopAccessibility(const DesktopAccessibility&) = delete;
  DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

  // The first element of the application `app` with `role` (any role for
  // ATSPI_ROLE_INVALID) and `name`; null when there is none.
  AtspiAccessible* find(const std::string& app, AtspiRole role, const std::string& name) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!child) continue;
      if (nameOf(child) == app) {
        fresh(child);
        // What is on screen first: hidden windows (a panel made at launch)
        // may hold elements of the same name.
        found = search(child, role, name, 0, true);
        if (!found) found = search(child, role, name, 0, false);
      }
      g_object_unref(child);
    }
    g_object_unref(desktop);
    return found;
  }

  // Whether the application shows such an element (visible, on screen).
  bool shows(const std::string& app, AtspiRole role, const std::string& name) {
    AtspiAccessible* element = find(app, role, name);
    const bool shown = element && has(element, ATSPI_STATE_SHOWING);
    if (element) g_object_unref(element);
    return shown;
  }

  static bool has(AtspiAccessible* element, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(element);
    const bool result = states && atspi_state_set_contains(states, state);
    if (states) g_object_unref(states);
    return result;
  }

  // Runs the element's first action (a button's press); false when it has
  // none or the call failed.
  static bool press(AtspiAccessible* element) {
    AtspiAction* action = atspi_accessible_get_action_iface(element);
    if (!action) return false;
    const bool done = atspi_action_do_action(action, 0, nullptr);
    g_object_unref(action);
    return done;
  }

  // Gives the element the keyboard focus.
  static bool focus(AtspiAccessible* element) {
    AtspiComponent* component = atspi_accessible_get_component_iface(element);
    if (!component) return false;
    const bool done = atspi_component_grab_focus(component, nullptr);
    g_object_unref(component);
    return done;
  }

  // The application's tree as "role name" lines, indented by depth (for
  // failure messages).
  std::string dump(const std::string& app) {
    std::string text;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (!child) continue;
      if (nameOf(child) == app) {
        fresh(child);
        dumpInto(child, 0, text);
      }
      g_object_unref(child);
    }
    g_object_unref(desktop);
    return text;
  }

  static std::string nameOf(AtspiAccessible* element) {
    gchar* name = atspi_accessible_get_name(element, nullptr);
    std::string result = name ? name : "";
    g_free(name);
    return result;
  }

  // Records the name of every menu item that receives the focus, as a
  // screen reader hears them (popup menus are not part of the tree).
  void recordFocusedMenuItems() {
    listener_ = atspi_event_listener_new(
        [](AtspiEvent* event, void* data) {
          auto* self = static_cast<DesktopAccessibility*>(data);
          if (event->detail1 == 1 && event->source &&
              atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_MENU_ITEM) {
            self->focused_.push_back(nameOf(event->source));
          }
          g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        this, nullptr);
    atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr);
  }
  const std::vector<std::string>& focusedMenuItems() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return focused_;
  }

 private:
  static void fresh(AtspiAccessible* application) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    atspi_accessible_clear_cache(application);
  }

  static void dumpInto(AtspiAccessible* element, int depth, std::string& text) {
    if (depth > 24) return;
    gchar* role = atspi_accessible_get_role_name(element, nullptr);
    text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (role ? role : "?") + " \"" + nameOf(element) +
            "\"" + (has(element, ATSPI_STATE_SHOWING) ? "" : " (hidden)") + "\n";
    g_free(role);
    const int count = atspi_accessible_get_child_count(element, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
      if (!child) continue;
      dumpInto(child, depth + 1, text);
      g_object_unref(child);
    }
  }

  AtspiAccessible* search(AtspiAccessible* element, AtspiRole role, const std::string& name, int depth,
                          bool shownWindowsOnly) {
    if (depth > 24) return nullptr;
    if (shownWindowsOnly && depth == 1 && !has(element, ATSPI_STATE_SHOWING)) return nullptr;
    const bool roleMatches = role == ATSPI_ROLE_INVALID || atspi_accessible_get_role(element, nullptr) == role;
    if (roleMatches && nameOf(element) == name) {
      return static_cast<AtspiAccessible*>(g_object_ref(element));
    }
    const int count = atspi_accessible_get_child_count(element, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr);
      if (!child) continue;
      AtspiAccessible* found = search(child, role, name, depth + 1, shownWindowsOnly);
      g_object_unref(child);
      if (found) return found;
    }
    return nullptr;
  }

  AtspiEventListener* listener_ = nullptr;
  std::vector<std::string> focused_;
};

}  // namespace qmdesktop
