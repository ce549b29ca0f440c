// Notifications through a stand-in of the desktop's notification service on
// a private session bus: what is sent, replacement by identifier, and the
// failure without a service.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/native/dbus_notifications.h"
#include "testing/desktop_session.h"

namespace {

// org.freedesktop.Notifications as far as Notify goes; it records each call
// as one line and answers ids 100, 101, ...
class NotificationServiceStandIn {
 public:
  explicit NotificationServiceStandIn(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
      throw std::runtime_error("the notification service stand-in cannot start");
    }
    thread_ = std::thread([this] {
      while (!stopping_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~NotificationServiceStandIn() {
    stopping_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static int notify(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<NotificationServiceStandIn*>(data);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
    if (sd_bus_message_skip(m, "as") < 0) return -EINVAL;
    std::string line = std::string(app) + "|" + std::to_string(replaces) + "|" + summary + "|" + body + "|";
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return -EINVAL;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      const char* contents = nullptr;
      char type = 0;
      sd_bus_message_read(m, "s", &key);
      sd_bus_message_peek_type(m, &type, &contents);
      line += std::string(key) + "=";
      if (contents && std::strcmp(contents, "b") == 0) {
        int value = 0;
        sd_bus_message_read(m, "v", "b", &value);
        line += value ? "true" : "false";
      } else if (contents && std::strcmp(contents, "s") == 0) {
        const char* value = nullptr;
        sd_bus_message_read(m, "v", "s", &value);
        line += value;
      } else {
        sd_bus_message_skip(m, "v");
      }
      line += ";";
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    std::int32_t expiry = 0;
    sd_bus_message_read(m, "i", &expiry);
    line += "|" + std::to_string(expiry);
    std::lock_guard lock(self->mutex_);
    self->calls_.push_back(line);
    return sd_bus_reply_method_return(m, "u", self->nextId_++);
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServiceStandIn::notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::uint32_t nextId_ = 100;
};

TEST(DbusNotifications, PostsToTheServiceAndReplacesByIdentifier) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  NotificationServiceStandIn service(session.busAddress());
  platform::native::DbusNotifications notifications({"Quillmate", "quillmate", session.busAddress()});
  const platform::NotificationRequest first{"meeting-detected-w1", "Zoom meeting detected",
                                            "Open Quillmate to start recording.", false};
  ASSERT_TRUE(notifications.post(first).ok());
  ASSERT_TRUE(notifications.post(first).ok());
  ASSERT_TRUE(notifications.post({"other", "Title", "Body", true}).ok());
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{
                "Quillmate|0|Zoom meeting detected|Open Quillmate to start recording.|desktop-entry=quillmate;"
                "suppress-sound=true;|-1",
                "Quillmate|100|Zoom meeting detected|Open Quillmate to start recording.|desktop-entry=quillmate;"
                "suppress-sound=true;|-1",
                "Quillmate|0|Title|Body|desktop-entry=quillmate;suppress-sound=false;|-1"}));
}

TEST(DbusNotifications, WithoutAServiceThePostFails) {
  qmtest::DesktopSession session({.windowManager = false, .exportToProcess = false});
  platform::native::DbusNotifications notifications({"Quillmate", "quillmate", session.busAddress()});
  auto posted = notifications.post({"id", "Title", "Body", false});
  ASSERT_FALSE(posted.ok());
  EXPECT_EQ(posted.error().message.rfind("Notification not shown: the notification service did not answer", 0), 0u)
      << posted.error().message;
}

}  // namespace
