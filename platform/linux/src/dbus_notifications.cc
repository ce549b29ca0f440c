#include "platform/native/dbus_notifications.h"

#include <cstring>
#include <systemd/sd-bus.h>

namespace platform::native {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
};

struct Message {
  sd_bus_message* message = nullptr;
  ~Message() { sd_bus_message_unref(message); }
};

int openBus(const std::string& address, Bus& bus) {
  if (address.empty()) return sd_bus_open_user(&bus.bus);
  int result = sd_bus_new(&bus.bus);
  if (result < 0) return result;
  if ((result = sd_bus_set_address(bus.bus, address.c_str())) < 0) return result;
  if ((result = sd_bus_set_bus_client(bus.bus, 1)) < 0) return result;
  return sd_bus_start(bus.bus);
}

base::Status failed(const std::string& what, int error, const sd_bus_error* busError = nullptr) {
  std::string message = "Notification not shown: " + what;
  if (busError && busError->message) {
    message += " (" + std::string(busError->message) + ")";
  } else {
    message += " (" + std::string(std::strerror(-error)) + ")";
  }
  return base::failure("notifications.post", std::move(message));
}

}  // namespace

base::Status DbusNotifications::post(const NotificationRequest& request) {
  std::lock_guard lock(mutex_);
  Bus bus;
  if (int result = openBus(options_.busAddress, bus); result < 0) return failed("no session bus", result);
  sd_bus_set_method_call_timeout(bus.bus, kCallTimeoutMicroseconds);

  const auto previous = shown_.find(request.identifier);
  const std::uint32_t replaces = previous == shown_.end() ? 0 : previous->second;
  Message call;
  int result = sd_bus_message_new_method_call(bus.bus, &call.message, kService, kPath, kService, "Notify");
  if (result >= 0) {
    result = sd_bus_message_append(call.message, "susssas", options_.applicationName.c_str(), replaces, "",
                                   request.title.c_str(), request.body.c_str(), 0);
  }
  // Hints: the desktop entry, and no sound unless asked for.
  if (result >= 0) result = sd_bus_message_open_container(call.message, 'a', "{sv}");
  if (result >= 0 && !options_.desktopEntry.empty()) {
    result = sd_bus_message_append(call.message, "{sv}", "desktop-entry", "s", options_.desktopEntry.c_str());
  }
  if (result >= 0) {
    result = sd_bus_message_append(call.message, "{sv}", "suppress-sound", "b", request.playSound ? 0 : 1);
  }
  if (result >= 0) result = sd_bus_message_close_container(call.message);
  // Expiry: the service's default.
  if (result >= 0) result = sd_bus_message_append(call.message, "i", -1);
  if (result < 0) return failed("the request could not be built", result);

  sd_bus_error error = SD_BUS_ERROR_NULL;
  Message reply;
  result = sd_bus_call(bus.bus, call.message, 0, &error, &reply.message);
  if (result < 0) {
    auto status = failed("the notification service did not answer", result, &error);
    sd_bus_error_free(&error);
    return status;
  }
  std::uint32_t id = 0;
  if (sd_bus_message_read(reply.message, "u", &id) >= 0) shown_[request.identifier] = id;
  return {};
}

}  // namespace platform::native
