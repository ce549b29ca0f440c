#pragma once
// LoginItems: whether the application starts when the user logs in.

#include <optional>
#include <string_view>

#include "base/result.h"

namespace platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// "notRegistered", "enabled", "requiresApproval", "notFound".
std::string_view toString(LoginItemStatus status);
std::optional<LoginItemStatus> loginItemStatusFromString(std::string_view text);

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  virtual LoginItemStatus status() const = 0;
  virtual base::Status registerMainApp() = 0;
  virtual base::Status unregisterMainApp() = 0;
};

}  // namespace platform
