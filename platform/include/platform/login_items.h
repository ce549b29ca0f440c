#pragma once
// LoginItems: whether the application starts when the user logs in.

#include "base/result.h"

namespace platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  virtual LoginItemStatus status() const = 0;
  virtual base::Status registerMainApp() = 0;
  virtual base::Status unregisterMainApp() = 0;
};

}  // namespace platform
