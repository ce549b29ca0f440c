#include "platform/native/x11_keyboard.h"

#include "base/serial_queue.h"

#include "x11_hot_keys.h"
#include "x11_key_events.h"
#include "x11_key_monitor.h"
#include "x11_keyboard_layouts.h"
#include "xtest_keyboard.h"

namespace platform::native {

X11Keyboard createX11Keyboard(const std::string& display, std::shared_ptr<base::Executor> timers) {
  if (!timers) timers = std::make_shared<base::SerialQueue>("XTestKeyboard.typingKeys");
  auto events = std::make_shared<X11KeyEvents>(display);
  return X11Keyboard{
      .hotKeys = std::make_shared<X11HotKeys>(events),
      .keyMonitor = std::make_shared<X11KeyMonitor>(events),
      .layouts = std::make_shared<X11KeyboardLayouts>(events),
      .keyboard = std::make_shared<XTestKeyboard>(display, std::move(timers)),
  };
}

}  // namespace platform::native
