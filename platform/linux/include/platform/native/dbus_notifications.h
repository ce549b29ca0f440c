#pragma once
// DbusNotifications: user notifications through the desktop's notification
// service, org.freedesktop.Notifications on the session bus. A request's
// identifier is remembered with the id the service gave it, so posting the
// same identifier again replaces the shown notification. The bus is opened
// per call and each call waits at most two seconds for the service.
// Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/notifications.h"

namespace platform::native {

class DbusNotifications final : public Notifications {
 public:
  struct Options {
    // The name shown as the sender, e.g. "Quillmate".
    std::string applicationName;
    // The desktop entry (without ".desktop") the service may use for the icon.
    std::string desktopEntry;
    // The session bus; empty: DBUS_SESSION_BUS_ADDRESS.
    std::string busAddress;
  };

  explicit DbusNotifications(Options options) : options_(std::move(options)) {}

  base::Status post(const NotificationRequest& request) override;

 private:
  Options options_;
  std::mutex mutex_;
  std::map<std::string, std::uint32_t> shown_;
};

}  // namespace platform::native
