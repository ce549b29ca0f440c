#pragma once
// AtspiFocus: the element each application on the accessibility bus has
// focused, as far as this process has seen it: from the bus's focus events
// and from lookups that found a focused element.
//
// An element keeps being its application's focus after it reports losing
// the focus, until another element of the application takes it: toolkits
// drop the focused state while their window is inactive, and GTK (3 and 4)
// also for as long as another client grabs the keyboard, which the global
// hot key does while it is held (GTK 3 then drops its window's active state
// too).
//
// One per process, shared by every user; touched on the AT-SPI thread only.
// Internal to platform_atspi.

#include <atspi/atspi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::native {

class AtspiFocus {
 public:
  // The process's tracker, listening from the first call on (made on any
  // thread).
  static std::shared_ptr<AtspiFocus> shared();

  AtspiFocus(const AtspiFocus&) = delete;
  AtspiFocus& operator=(const AtspiFocus&) = delete;

  // Records `element` (never null) as its application's focus.
  void remember(AtspiAccessible* element);
  // The element the application on `bus` last had focused, while it is
  // there (a new reference), or nullptr.
  AtspiAccessible* rememberedIn(const std::string& bus);
  // The last field (an element that takes text) the application on `bus`
  // had focused before the focus moved on, when the focus left it at
  // `since` or later and it is still there (a new reference), or nullptr.
  // Some toolkits move the focus away from the field for a moment while
  // another client grabs the keyboard (Firefox to an unnamed panel while the
  // hot key is down; an office suite through its panes, more than one, on
  // the way out and back).
  AtspiAccessible* fieldLeftSince(const std::string& bus, std::chrono::steady_clock::time_point since);

  // Runs `changed` from the thread's main loop after each focus event of
  // the application on `bus`, until unwatch() with the answered id.
  std::uint64_t watch(const std::string& bus, std::function<void()> changed);
  void unwatch(std::uint64_t id);

 private:
  AtspiFocus() = default;
  static void onFocusEvent(AtspiEvent* event, void* data);

  std::unordered_map<std::string, AtspiAccessible*> elements_;  // by bus name
  struct Left {
    AtspiAccessible* element = nullptr;
    std::chrono::steady_clock::time_point at;
  };
  std::unordered_map<std::string, Left> left_;  // fields, by bus name
  struct Watch {
    std::string bus;
    std::shared_ptr<const std::function<void()>> changed;
  };
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t nextWatch_ = 1;
};

}  // namespace platform::native
