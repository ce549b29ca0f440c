#pragma once
// HotKeys: system-wide key combinations. Registering a combination returns a
// HotKeyRegistration; the combination stays registered for as long as that
// object lives, and destroying it unregisters it.
//
// Handlers run on the backend's event thread (the simulated desktop: the
// thread that presses the key), never on the caller's main thread: hop to it.
// Setting or clearing a handler is thread-safe; once a handler is cleared or
// the registration destroyed, no new call of it starts.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "platform/key_combination.h"
#include "platform/key_repeat.h"

namespace platform {

// The handlers of one registration, shared with the backend that calls them.
// Thread-safe.
class HotKeyHandlers {
 public:
  void setKeyDown(std::function<void()> handler);
  void setKeyUp(std::function<void()> handler);
  void clear();
  // For backends: run the handler, if one is set, on the calling thread.
  void keyDown() const;
  void keyUp() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::function<void()>> keyDown_;
  std::shared_ptr<const std::function<void()>> keyUp_;
};

class HotKeyRegistration {
 public:
  // For backends: `unregister` runs once, when the registration is destroyed.
  HotKeyRegistration(KeyCombination combination, std::shared_ptr<HotKeyHandlers> handlers,
                     std::function<void()> unregister);
  ~HotKeyRegistration();
  HotKeyRegistration(const HotKeyRegistration&) = delete;
  HotKeyRegistration& operator=(const HotKeyRegistration&) = delete;

  const KeyCombination& combination() const { return combination_; }
  // Empty functions clear a handler.
  void setKeyDownHandler(std::function<void()> handler) { handlers_->setKeyDown(std::move(handler)); }
  void setKeyUpHandler(std::function<void()> handler) { handlers_->setKeyUp(std::move(handler)); }

 private:
  KeyCombination combination_;
  std::shared_ptr<HotKeyHandlers> handlers_;
  std::function<void()> unregister_;
};

class HotKeys {
 public:
  virtual ~HotKeys() = default;

  // Registers `combination` (only the bits of modifier::all count). Fails when
  // the key has no counterpart on this desktop or the desktop refuses the
  // combination (another program holds it). Thread-safe.
  virtual base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(
      KeyCombination combination) = 0;

  // On a desktop that lets no program bind keys, where the user binds them
  // in the desktop's own keyboard settings instead: the exact command line
  // such a shortcut runs in place of the hot key. Empty where
  // registerHotKey() binds keys itself. Thread-safe.
  virtual std::string commandToBind() const { return {}; }

  // Where a desktop's own shortcut runs the program's command in place of
  // the hot key (this backend's, or one the user bound): how the desktop
  // repeats it while the keys are held. The common defaults unless the
  // backend reads the desktop's own settings. Thread-safe.
  virtual KeyRepeat commandRepeat() const { return {}; }
};

}  // namespace platform
