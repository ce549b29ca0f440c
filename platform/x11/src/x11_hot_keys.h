#pragma once
// X11HotKeys: global hot keys as passive key grabs on the root window of the
// X display, one grab per Caps Lock / Num Lock variant, so the combination
// works whatever the locks. Modifiers map as option Mod1 (Alt), command Mod4
// (Super), control Control, shift Shift. A held combination calls key-down
// once, however long the keyboard repeats it. Events are read on a thread of
// the backend; handlers run there. A combination another X client grabbed
// fails with "hotKeys.taken"; without a display every registration fails
// with "x11.unavailable". Thread-safe. Internal to platform_x11.

#include <memory>
#include <string>

#include "platform/hot_keys.h"
#include "x11_key_events.h"

namespace platform::native {


class X11HotKeys final : public HotKeys {
 public:
  explicit X11HotKeys(std::shared_ptr<X11KeyEvents> events);
  ~X11HotKeys() override;

  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination) override;

  struct Grabs;

 private:
  std::shared_ptr<X11KeyEvents> events_;
  std::shared_ptr<Grabs> grabs_;
};

}  // namespace platform::native
