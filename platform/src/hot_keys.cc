#include "platform/hot_keys.h"

namespace platform {

namespace {

void run(std::mutex& mutex, const std::shared_ptr<const std::function<void()>>& slot) {
  std::shared_ptr<const std::function<void()>> handler;
  {
    std::lock_guard lock(mutex);
    handler = slot;
  }
  if (handler && *handler) (*handler)();
}

std::shared_ptr<const std::function<void()>> wrap(std::function<void()> handler) {
  if (!handler) return nullptr;
  return std::make_shared<const std::function<void()>>(std::move(handler));
}

}  // namespace

void HotKeyHandlers::setKeyDown(std::function<void()> handler) {
  auto wrapped = wrap(std::move(handler));
  std::lock_guard lock(mutex_);
  keyDown_ = std::move(wrapped);
}

void HotKeyHandlers::setKeyUp(std::function<void()> handler) {
  auto wrapped = wrap(std::move(handler));
  std::lock_guard lock(mutex_);
  keyUp_ = std::move(wrapped);
}

void HotKeyHandlers::clear() {
  std::shared_ptr<const std::function<void()>> down, up;  // released outside the lock
  std::lock_guard lock(mutex_);
  down = std::move(keyDown_);
  up = std::move(keyUp_);
}

void HotKeyHandlers::keyDown() const { run(mutex_, keyDown_); }
void HotKeyHandlers::keyUp() const { run(mutex_, keyUp_); }

HotKeyRegistration::HotKeyRegistration(KeyCombination combination,
                                       std::shared_ptr<HotKeyHandlers> handlers,
                                       std::function<void()> unregister)
    : combination_(combination), handlers_(std::move(handlers)), unregister_(std::move(unregister)) {}

HotKeyRegistration::~HotKeyRegistration() {
  handlers_->clear();
  if (unregister_) unregister_();
}

}  // namespace platform
