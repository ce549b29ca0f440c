#pragma once
// Notifications: user notifications on the desktop's notification service,
// delivered at once. A notification posted again under the same identifier
// replaces the earlier one where the service allows it. Thread-safe; post()
// may block briefly while the service answers.

#include <string>

#include "base/result.h"

namespace platform {

struct NotificationRequest {
  // The product's own name for the notification, e.g. "meeting-detected-<id>".
  std::string identifier;
  std::string title;
  std::string body;
  bool playSound = false;
  bool operator==(const NotificationRequest&) const = default;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Fails when no notification service answers.
  virtual base::Status post(const NotificationRequest& request) = 0;
};

}  // namespace platform
