#pragma once
// The keyboard services on an X display: global hot keys (passive key grabs
// on the root window), the key monitor (XInput2 raw key events), the
// keyboard layout in use (XKB) and synthetic key chords and text (XTest).
// Without a display each is honestly unavailable: its calls fail with "x11.unavailable".

#include <memory>
#include <string>

#include "base/executor.h"
#include "platform/hot_keys.h"
#include "platform/key_monitor.h"
#include "platform/keyboard_layouts.h"
#include "platform/synthetic_keyboard.h"

namespace platform::native {

struct X11Keyboard {
  std::shared_ptr<HotKeys> hotKeys;
  std::shared_ptr<KeyMonitor> keyMonitor;
  std::shared_ptr<KeyboardLayouts> layouts;
  std::shared_ptr<SyntheticKeyboard> keyboard;
};

// Connects to `display` ($DISPLAY when empty). The hot keys, the key monitor
// and the layouts share one connection and its event thread, on which their
// handlers run; the synthetic keyboard has a connection of its own, and
// gives back the keys it maps for missing characters on `timers` when its
// owner does not (a queue of its own when null).
X11Keyboard createX11Keyboard(const std::string& display = {}, std::shared_ptr<base::Executor> timers = nullptr);

}  // namespace platform::native
