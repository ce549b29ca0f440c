#pragma once
// KeyboardLayouts: the keyboard layout the user types with, and news when it
// changes (another layout of the configured ones chosen, or the layouts
// configured anew). The application's keyboard locale follows it.
//
// Handlers run on the backend's event thread (the simulated desktop: the
// thread that switches the layout): hop to the main thread. Thread-safe.

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/subscription.h"

namespace platform {

struct KeyboardLayout {
  // The layout as the desktop names it: "us", "ch(fr)".
  std::string name;
  // The locale the layout is made for, as a locale identifier ("en_US",
  // "fr_CH", "eo"); empty when the layout names no language.
  std::string localeIdentifier;
  bool operator==(const KeyboardLayout&) const = default;
};

class KeyboardLayouts {
 public:
  virtual ~KeyboardLayouts() = default;

  // The layout in use now; nullopt when the desktop does not tell.
  virtual std::optional<KeyboardLayout> current() = 0;

  // Calls `handler` after every change of the layout in use, until the
  // Subscription ends. Fails when the desktop gives no news of layouts.
  virtual base::Result<Subscription> observeChanges(std::function<void()> handler) = 0;
};

}  // namespace platform
