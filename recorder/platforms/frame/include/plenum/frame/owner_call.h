#pragma once
// ownerCall: a callback that calls `owner`'s member `work` while the owner
// lives and does nothing once it is gone. Callbacks handed to other
// components (the core's join, timers, capture) hold their owner weakly.

#include <functional>
#include <memory>

namespace plenum {

template <class Owner>
std::function<void()> ownerCall(std::weak_ptr<Owner> owner, void (Owner::*work)()) {
  return [owner = std::move(owner), work] {
    if (auto self = owner.lock()) ((*self).*work)();
  };
}

}  // namespace plenum
