#include "x11_hot_keys.h"

#include "xlib.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "x11_keys.h"

namespace platform::native {

namespace {

constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The lock states a grab must cover: none, Caps Lock, Num Lock, both.
std::vector<unsigned> lockVariants(Display* display) {
  unsigned numLock = numLockMask(display);
  std::vector<unsigned> variants{0, LockMask};
  if (numLock) {
    variants.push_back(numLock);
    variants.push_back(numLock | LockMask);
  }
  return variants;
}

void ungrab(Display* display, KeyCode keycode, unsigned mask) {
  for (unsigned lock : lockVariants(display)) XUngrabKey(display, keycode, mask | lock, DefaultRootWindow(display));
  XFlush(display);
}

// Grabs every lock variant, or none: a variant another client holds undoes
// the others.
base::Status grab(Display* display, KeyCode keycode, unsigned mask) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  auto root = static_cast<xcb_window_t>(DefaultRootWindow(display));
  XFlush(display);
  std::vector<xcb_void_cookie_t> cookies;
  for (unsigned lock : lockVariants(display)) {
    cookies.push_back(xcb_grab_key_checked(connection, 1, root, static_cast<std::uint16_t>(mask | lock), keycode,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool refused = false;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      refused = true;
      std::free(error);
    }
  }
  if (refused) {
    ungrab(display, keycode, mask);
    return base::failure("hotKeys.taken", "Another program already uses this key combination");
  }
  return {};
}

}  // namespace

struct X11HotKeys::Grabs {
  struct Entry {
    KeyCode keycode;
    unsigned mask;
    std::shared_ptr<HotKeyHandlers> handlers;
    bool down = false;
  };
  // Touched on the event thread only.
  std::map<std::uint64_t, Entry> entries;
  std::map<std::pair<KeyCode, unsigned>, int> grabCount;
  std::uint64_t nextId = 1;
  std::uint64_t handlerId = 0;

  void onEvent(XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    KeyCode keycode = static_cast<KeyCode>(event.xkey.keycode);
    unsigned state = event.xkey.state & kModifierMask;
    std::vector<std::shared_ptr<HotKeyHandlers>> toCall;
    for (auto& [id, entry] : entries) {
      if (entry.keycode != keycode) continue;
      if (event.type == KeyPress && entry.mask == state && !entry.down) {
        entry.down = true;
        toCall.push_back(entry.handlers);
      } else if (event.type == KeyRelease && entry.down) {
        // The modifiers may already be up: the key decides.
        entry.down = false;
        toCall.push_back(entry.handlers);
      }
    }
    for (const auto& handlers : toCall) {
      if (event.type == KeyPress) {
        handlers->keyDown();
      } else {
        handlers->keyUp();
      }
    }
  }
};

X11HotKeys::X11HotKeys(std::shared_ptr<X11KeyEvents> events)
    : events_(std::move(events)), grabs_(std::make_shared<Grabs>()) {
  // Repeats of a held key arrive as presses only, not release-press pairs.
  (void)events_->run([](Display* display) {
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    return base::Status();
  });
  grabs_->handlerId = events_->addHandler([grabs = grabs_](Display*, XEvent& event) { grabs->onEvent(event); });
}

X11HotKeys::~X11HotKeys() {
  events_->removeHandler(grabs_->handlerId);
  (void)events_->run([grabs = grabs_](Display* display) {
    for (const auto& [key, count] : grabs->grabCount) ungrab(display, key.first, key.second);
    grabs->grabCount.clear();
    grabs->entries.clear();
    return base::Status();
  });
}

base::Result<std::unique_ptr<HotKeyRegistration>> X11HotKeys::registerHotKey(KeyCombination combination) {
  combination.modifiers &= modifier::all;
  auto handlers = std::make_shared<HotKeyHandlers>();
  std::uint64_t id = 0;
  auto status = events_->run([&](Display* display) -> base::Status {
    auto keycode = keycodeFor(display, combination.keyCode);
    if (!keycode) {
      return base::failure("hotKeys.unknownKey",
                           "The key " + displayText(combination) + " is not on this keyboard");
    }
    unsigned mask = grabMask(combination.modifiers);
    int& count = grabs_->grabCount[{*keycode, mask}];
    if (count == 0) {
      if (auto grabbed = grab(display, *keycode, mask); !grabbed) {
        grabs_->grabCount.erase({*keycode, mask});
        return grabbed;
      }
    }
    ++count;
    id = grabs_->nextId++;
    grabs_->entries.emplace(id, Grabs::Entry{*keycode, mask, handlers});
    return {};
  });
  if (!status) return base::failure(status.error());
  auto unregister = [events = std::weak_ptr<X11KeyEvents>(events_), grabs = std::weak_ptr<Grabs>(grabs_), id] {
    auto liveEvents = events.lock();
    auto liveGrabs = grabs.lock();
    if (!liveEvents || !liveGrabs) return;
    (void)liveEvents->run([&](Display* display) {
      auto it = liveGrabs->entries.find(id);
      if (it == liveGrabs->entries.end()) return base::Status();
      std::pair<KeyCode, unsigned> key{it->second.keycode, it->second.mask};
      liveGrabs->entries.erase(it);
      if (--liveGrabs->grabCount[key] <= 0) {
        liveGrabs->grabCount.erase(key);
        ungrab(display, key.first, key.second);
      }
      return base::Status();
    });
  };
  return std::make_unique<HotKeyRegistration>(combination, std::move(handlers), std::move(unregister));
}

}  // namespace platform::native
