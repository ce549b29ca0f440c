#include "atspi_core.h"

#include <unistd.h>

#include <algorithm>
#include <deque>

#include "atspi_element.h"

namespace platform::native {

namespace {

// How many elements a search for the focused one may visit.
constexpr int kFocusSearchLimit = 20000;
// How many more it may visit for a field that takes text, once it found a
// focused element that does not.
constexpr int kFieldSearchLimit = 3000;
// How long after the focus left a field a look at the focus still takes
// the field.
constexpr auto kFocusBlip = std::chrono::milliseconds(1000);
// How many children of an editable element that manages its descendants
// the search looks at.
constexpr gint kManagedChildrenLimit = 500;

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

std::optional<int> processOf(AtspiAccessible* accessible) {
  GError* error = nullptr;
  guint pid = atspi_accessible_get_process_id(accessible, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  return static_cast<int>(pid);
}

// The element with the focused state in the shown parts of `application`:
// its active window, or all its windows when none is active; breadth first.
// Some toolkits give the focused state to more than the element that has
// the keyboard focus (Qt 5 to the containers around it, buttons of the
// status bar and a tab; office suites to the pane that holds the document):
// a focused element that takes text (editable) wins over the others, and
// below a focused container the search goes on for it. Without one the
// first focused element found is the answer.
AtspiAccessible* searchFocused(AtspiCore& core, AtspiAccessible* application) {
  std::deque<AtspiAccessible*> queue;
  if (AtspiAccessible* active = core.activeWindowOf(application)) {
    queue.push_back(active);
  } else {
    gint count = atspi_accessible_get_child_count(application, nullptr);
    for (gint i = 0; i < count; ++i) {
      if (AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr)) {
        queue.push_back(window);
      }
    }
  }
  AtspiAccessible* firstFocused = nullptr;
  AtspiAccessible* editable = nullptr;
  int limit = kFocusSearchLimit;
  for (int visited = 0; !queue.empty() && !editable && visited < limit; ++visited) {
    AtspiAccessible* current = queue.front();
    queue.pop_front();
    AtspiStateSet* states = atspi_accessible_get_state_set(current);
    auto has = [states](AtspiStateType state) { return states && atspi_state_set_contains(states, state); };
    bool focused = has(ATSPI_STATE_FOCUSED);
    // GTK 4 marks only windows as showing, and its widgets as visible.
    bool shown = has(ATSPI_STATE_SHOWING) || has(ATSPI_STATE_VISIBLE);
    bool manyChildren = has(ATSPI_STATE_MANAGES_DESCENDANTS);
    bool takesText = has(ATSPI_STATE_EDITABLE);
    if (states) g_object_unref(states);
    if (focused && takesText) {
      editable = current;
      break;
    }
    if (focused && !firstFocused) {
      firstFocused = static_cast<AtspiAccessible*>(g_object_ref(current));
      limit = std::min(limit, visited + kFieldSearchLimit);
    }
    // An element that manages its descendants (a table, a long list) may
    // have more than anyone can walk; a document that takes text has its
    // paragraphs there, only those on screen.
    gint count = shown ? atspi_accessible_get_child_count(current, nullptr) : 0;
    if (manyChildren && !(takesText && count <= kManagedChildrenLimit)) count = 0;
    if (count > 0) {
      for (gint i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, nullptr)) {
          queue.push_back(child);
        }
      }
    }
    g_object_unref(current);
  }
  for (AtspiAccessible* rest : queue) g_object_unref(rest);
  if (editable) {
    if (firstFocused) g_object_unref(firstFocused);
    return editable;
  }
  return firstFocused;
}

}  // namespace

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  bool has = states && atspi_state_set_contains(states, state);
  if (states) g_object_unref(states);
  return has;
}

AtspiAccessible* windowAncestor(AtspiAccessible* accessible) {
  AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
  for (int depth = 0; depth < 256; ++depth) {
    AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
    if (!parent) break;
    if (atspi_accessible_get_role(parent, nullptr) == ATSPI_ROLE_APPLICATION) {
      g_object_unref(parent);
      if (depth > 0) return current;  // the top-level window
      break;
    }
    g_object_unref(current);
    current = parent;
  }
  g_object_unref(current);
  return nullptr;
}

void AtspiCore::stop() {
  for (auto& [type, listener] : eventListeners) {
    atspi_event_listener_deregister(listener, type.c_str(), nullptr);
    g_object_unref(listener);
  }
  eventListeners.clear();
  x11Titles.clear();
  registrations.clear();
  observers.clear();
}

AXElement AtspiCore::wrap(AtspiAccessible* accessible, std::optional<bool> topLevel) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error) {
    g_error_free(error);
    return AtspiElement::object(weak_from_this(), accessible, {std::nullopt, topLevel});
  }
  if (role == ATSPI_ROLE_APPLICATION) {
    if (auto pid = processOf(accessible)) return AtspiElement::application(weak_from_this(), *pid);
  }
  return AtspiElement::object(weak_from_this(), accessible, {role, topLevel});
}

AtspiAccessible* AtspiCore::applicationOf(int pid) {
  if (pid <= 0) return nullptr;
  return findApplication([pid](AtspiAccessible* app) { return processOf(app) == pid; });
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
  // The window manager's answer holds, also when that process has no
  // accessibility (Tk, xterm): no other application stands in for it.
  if (auto pid = frontmostPid ? frontmostPid() : std::nullopt; pid && *pid > 0) return applicationOf(*pid);
  // Without one: the application with an active window. Not this process,
  // whose own accessibility bridge cannot answer while it waits here.
  const int self = static_cast<int>(::getpid());
  return findApplication([this, self](AtspiAccessible* app) {
    if (processOf(app) == self) return false;
    AtspiAccessible* window = activeWindowOf(app);
    if (window) g_object_unref(window);
    return window != nullptr;
  });
}

AtspiAccessible* AtspiCore::focusedElementOf(AtspiAccessible* application) {
  if (treeRequests) treeRequests->request(application);
  return focusedNow(application);
}

namespace {

// The page's document takes the focus before the tree below it is there.
bool isDocument(AtspiAccessible* element) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element, &error);
  if (error) g_error_free(error);
  return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME;
}

// One lookup that waits for an application's tree: tried again on each of
// the application's focus events and on a timer of the thread's loop, and
// answered once (AT-SPI thread only).
struct FocusLookup : std::enable_shared_from_this<FocusLookup> {
  std::weak_ptr<AtspiCore> core;
  std::shared_ptr<AtspiFocus> focus;
  AtspiAccessible* application = nullptr;
  std::function<void(AtspiAccessible*)> done;
  std::uint64_t watch = 0;
  bool answered = false;

  ~FocusLookup() { g_object_unref(application); }

  // Answers when the focus is found or the tree's time is up; false while
  // it goes on.
  bool look() {
    if (answered) return true;
    auto locked = core.lock();
    AtspiAccessible* found = locked ? locked->focusedNow(application) : nullptr;
    const bool waiting = locked && (!found || isDocument(found)) && locked->treeRequests &&
                         locked->treeRequests->treeMayBeComing(application);
    if (waiting) {
      if (found) g_object_unref(found);
      return false;
    }
    answered = true;
    if (watch) focus->unwatch(watch);
    auto answer = std::move(done);
    answer(found);
    return true;
  }

  void relookLater() {
    AtspiThread::shared()->postAfter(AtspiCore::kFocusRelook, [self = shared_from_this()] {
      if (!self->look()) self->relookLater();
    });
  }
};

}  // namespace

void AtspiCore::findFocusedElement(AtspiAccessible* application, std::function<void(AtspiAccessible*)> done) {
  // Only a tree asked for just now may be worth waiting for.
  if (!treeRequests || !treeRequests->request(application)) return done(focusedNow(application));
  auto lookup = std::make_shared<FocusLookup>();
  lookup->core = weak_from_this();
  lookup->focus = focus;
  lookup->application = static_cast<AtspiAccessible*>(g_object_ref(application));
  lookup->done = std::move(done);
  if (lookup->look()) return;
  std::weak_ptr<FocusLookup> weak = lookup;
  lookup->watch = focus->watch(busOf(application), [weak] {
    if (auto alive = weak.lock()) alive->look();
  });
  lookup->relookLater();
}

AtspiAccessible* AtspiCore::focusedNow(AtspiAccessible* application) {
  // A moment before the look began: the search itself may take long.
  const auto blipStart = std::chrono::steady_clock::now() - kFocusBlip;
  AtspiAccessible* found = focusedOrRemembered(application);
  if (found && hasState(found, ATSPI_STATE_EDITABLE)) return found;
  // The focus left a field for something that takes no text only a moment
  // ago: the grab of a key (the hot key's own) may have moved it there, and
  // it comes back to the field when the key goes up.
  AtspiAccessible* left = focus->fieldLeftSince(busOf(application), blipStart);
  if (left && hasState(left, ATSPI_STATE_EDITABLE)) {
    if (found) g_object_unref(found);
    return left;
  }
  if (left) g_object_unref(left);
  return found;
}

AtspiAccessible* AtspiCore::focusedOrRemembered(AtspiAccessible* application) {
  AtspiAccessible* remembered = focus->rememberedIn(busOf(application));
  const bool rememberedFocused = remembered && hasState(remembered, ATSPI_STATE_FOCUSED);
  if (rememberedFocused && hasState(remembered, ATSPI_STATE_EDITABLE)) return remembered;
  AtspiAccessible* found = searchFocused(*this, application);
  // A field that takes text wins over a focused container the application
  // told of last.
  if (found && (!rememberedFocused || hasState(found, ATSPI_STATE_EDITABLE))) {
    focus->remember(found);
    if (remembered) g_object_unref(remembered);
    return found;
  }
  if (found) g_object_unref(found);
  // Nothing has the focused state, though the application has an element
  // with the focus: its window is inactive, or another client (the hot key)
  // grabs the keyboard.
  return remembered;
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
