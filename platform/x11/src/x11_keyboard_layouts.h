#pragma once
// X11KeyboardLayouts: the layout the user types with on an X display: the
// keyboard extension's (XKB) current group picks one of the layouts the
// server was configured with (the _XKB_RULES_NAMES property of the root
// window, as setxkbmap and desktops set it). Changes are the group switching
// and the layouts configured anew; observers hear of each change of the
// layout in use once, on the event thread. Fails with
// "keyboardLayouts.unsupported" when the server lacks XKB, "x11.unavailable"
// without a display. Thread-safe. Internal to platform_x11.

#include <memory>

#include "platform/keyboard_layouts.h"
#include "x11_key_events.h"

namespace platform::native {

class X11KeyboardLayouts final : public KeyboardLayouts {
 public:
  explicit X11KeyboardLayouts(std::shared_ptr<X11KeyEvents> events);
  std::optional<KeyboardLayout> current() override;
  base::Result<Subscription> observeChanges(std::function<void()> handler) override;

 private:
  std::shared_ptr<X11KeyEvents> events_;
};

}  // namespace platform::native
