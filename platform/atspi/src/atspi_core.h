#pragma once
// AtspiCore: what the accessibility service, its elements and its observers
// share: the process's AT-SPI thread and focus tracker, the way to the
// frontmost application, and the notification registrations. Everything but
// the constant members is touched on the AT-SPI thread only. Internal to
// platform_atspi.

#include <atspi/atspi.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atspi_focus.h"
#include "atspi_thread.h"
#include "atspi_tree_request.h"
#include "atspi_x11_titles.h"
#include "platform/accessibility.h"

namespace platform::native {

// What is already known of an accessible when its handle is made, so that
// its reads need not ask again: its role (which never changes for one
// accessible) and whether it is a direct child of its application.
struct AccessibleHints {
  std::optional<AtspiRole> role;
  std::optional<bool> topLevel;
};

struct AtspiCore : std::enable_shared_from_this<AtspiCore> {
  std::shared_ptr<AtspiThread> thread;
  std::shared_ptr<AtspiFocus> focus;
  std::shared_ptr<AtspiTreeRequests> treeRequests;
  // The pid of the frontmost application, when the desktop can tell.
  std::function<std::optional<int>()> frontmostPid;
  // The X display for window ids; $DISPLAY when empty.
  std::string display;

  // --- AT-SPI thread only.
  struct Registration {
    std::uint64_t observer;
    std::string bus;                  // the observed application
    std::optional<AXElement> element; // none: every element of the application
    std::string notification;
    int pid = 0;                      // of the observed application
  };
  struct Observer {
    std::string bus;
    std::shared_ptr<const AXObserverCallback> callback;
  };
  std::map<std::uint64_t, Observer> observers;
  std::vector<Registration> registrations;
  std::uint64_t nextObserver = 1;
  // AT-SPI event type -> its listener, registered while a registration needs it.
  std::map<std::string, AtspiEventListener*> eventListeners;
  // Process id -> the watch of its X window names, while a title
  // registration for it exists.
  std::map<int, std::unique_ptr<X11Titles>> x11Titles;

  // Unregisters listeners and drops the registrations (on the thread).
  void stop();

  // A handle on `accessible` (a new reference is taken); application
  // accessibles become application elements, identified by pid. The handle
  // keeps the role read here and `topLevel` (whether the accessible is a
  // direct child of its application) when the caller knows it.
  AXElement wrap(AtspiAccessible* accessible, std::optional<bool> topLevel = std::nullopt);
  // The application accessible of `pid` (a new reference), or nullptr.
  AtspiAccessible* applicationOf(int pid);
  // The application the system-wide element answers for (a new reference),
  // or nullptr: none when the desktop names a frontmost process that has no
  // accessibility.
  AtspiAccessible* frontmostApplication();
  // The focused element inside `application` (a new reference), or nullptr:
  // the element that has the focused state, else the one the application
  // last had focused while it is still shown (see AtspiFocus). An
  // application that builds its tree only on request is asked for it.
  AtspiAccessible* focusedElementOf(AtspiAccessible* application);
  // The same lookup, allowed to wait for a tree that an application builds
  // on request and was asked for only just now, while nothing below its
  // document has the focus. The thread never waits: `done` runs on it (from
  // its main loop, or at once when nothing is to wait for) with the answer,
  // a new reference it owns, or nullptr. While it waits, each focus event of
  // the application and a look every kFocusRelook try again, until the time
  // the tree may take is up.
  static constexpr auto kFocusRelook = std::chrono::milliseconds(100);
  void findFocusedElement(AtspiAccessible* application, std::function<void(AtspiAccessible*)> done);
  // focusedElementOf without the request.
  AtspiAccessible* focusedNow(AtspiAccessible* application);
  // The focused element as the states and the focus events tell, before
  // a field the focus left a moment ago is taken back.
  AtspiAccessible* focusedOrRemembered(AtspiAccessible* application);
  // The application's active window (a new reference), or nullptr.
  AtspiAccessible* activeWindowOf(AtspiAccessible* application);

  // Delivers an AT-SPI event to the matching registrations (from the main
  // loop, never inside another libatspi call).
  void dispatch(AXElement element, const std::string& bus, const std::string& notification);
};

// Reads of one element, on the AT-SPI thread. `accessible` is never null.
AXResult<AXValue> readAttribute(AtspiCore& core, AtspiAccessible* accessible, std::string_view name,
                                const AccessibleHints& hints = {});
// Several attributes, the element's role, states and object attributes
// asked once for all of them; fails with invalidUIElement when it is gone.
AXResult<std::vector<AXResult<AXValue>>> readAttributes(AtspiCore& core, AtspiAccessible* accessible,
                                                        std::span<const std::string> names,
                                                        const AccessibleHints& hints = {});
std::vector<std::string> attributeNamesOf(AtspiCore& core, AtspiAccessible* accessible);
bool isSettable(AtspiAccessible* accessible, std::string_view name);
AXStatus writeAttribute(AtspiCore& core, AtspiAccessible* accessible, std::string_view name, const AXValue& value);
std::vector<std::string> actionNamesOf(AtspiAccessible* accessible);
// AXScrollToVisible is done through the element's component (see
// atspi_hit_test.h); the others through its actions.
AXStatus performActionOn(AtspiAccessible* accessible, std::string_view action);

// The AX names of the AT-SPI events behind a notification; empty when the
// desktop cannot watch it.
std::vector<std::string> eventTypesFor(std::string_view notification);

// The bus name of the application an accessible belongs to.
std::string busOf(AtspiAccessible* accessible);

bool hasState(AtspiAccessible* accessible, AtspiStateType state);

// The top-level window `accessible` is in (a new reference), or nullptr when
// it is an application or a window itself.
AtspiAccessible* windowAncestor(AtspiAccessible* accessible);

}  // namespace platform::native
