#pragma once
// CancellationToken: lets a caller cancel a long download from another
// thread. Copies share state. Callbacks registered while the token is live
// run once, on the cancelling thread (at once when already cancelled).
// Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace hearken {

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool isCancelled() const;
  // Throws CancellationError when cancelled.
  void throwIfCancelled() const;

  // Keeps the callback registered for the life of the returned object.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept : unregister_(std::move(other.unregister_)) {
      other.unregister_ = nullptr;
    }
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        reset();
        unregister_ = std::move(other.unregister_);
        other.unregister_ = nullptr;
      }
      return *this;
    }
    ~Registration() { reset(); }
    void reset() {
      if (unregister_) unregister_();
      unregister_ = nullptr;
    }

   private:
    friend class CancellationToken;
    std::function<void()> unregister_;
  };
  [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace hearken
