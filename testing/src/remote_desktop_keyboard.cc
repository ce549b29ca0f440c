#include "testing/remote_desktop_keyboard.h"

#include <systemd/sd-bus.h>

#include <cstdarg>
#include <stdexcept>

#include "testing/desktop_session.h"

namespace qmtest {

namespace {

constexpr char kService[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kSessionInterface[] = "org.gnome.Mutter.RemoteDesktop.Session";
// Each call waits at most this long (microseconds) for the compositor: a
// compositor that shares a heavily loaded machine has been seen to take
// over ten seconds to answer.
constexpr uint64_t kCallTimeout = 30'000'000;

// Throws with the bus's error, which it frees.
[[noreturn]] void fail(const std::string& what, sd_bus_error& error) {
  const std::string reason = error.message ? error.message : (error.name ? error.name : "no answer");
  sd_bus_error_free(&error);
  throw std::runtime_error("RemoteDesktopKeyboard: " + what + ": " + reason);
}

}  // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(const DesktopSession& session)
    : RemoteDesktopKeyboard(session.busAddress()) {}

RemoteDesktopKeyboard::RemoteDesktopKeyboard(const std::string& busAddress) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, busAddress.c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    throw std::runtime_error("RemoteDesktopKeyboard: cannot connect to the session bus");
  }
  sd_bus_message* reply = nullptr;
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &request, kService, "/org/gnome/Mutter/RemoteDesktop", kService,
                                              "CreateSession");
  if (result >= 0) result = sd_bus_call(bus_, request, kCallTimeout, &error, &reply);
  sd_bus_message_unref(request);
  const char* path = nullptr;
  if (result >= 0) result = sd_bus_message_read(reply, "o", &path);
  if (result >= 0 && path) session_ = path;
  sd_bus_message_unref(reply);
  if (result < 0 || session_.empty()) {
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
    fail("CreateSession", error);
  }
  sd_bus_error_free(&error);
  call("Start", "");
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() {
  if (!bus_) return;
  try {
    call("Stop", "");
  } catch (const std::exception&) {
    // The compositor may be gone already.
  }
  sd_bus_flush_close_unref(bus_);
}

void RemoteDesktopKeyboard::call(const char* method, const char* signature, ...) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &request, kService, session_.c_str(), kSessionInterface, method);
  if (result >= 0 && *signature) {
    va_list arguments;
    va_start(arguments, signature);
    result = sd_bus_message_appendv(request, signature, arguments);
    va_end(arguments);
  }
  if (result >= 0) result = sd_bus_call(bus_, request, kCallTimeout, &error, &reply);
  sd_bus_message_unref(request);
  sd_bus_message_unref(reply);
  if (result < 0) fail(method, error);
  sd_bus_error_free(&error);
}

void RemoteDesktopKeyboard::key(unsigned code, bool down) {
  call("NotifyKeyboardKeycode", "ub", static_cast<uint32_t>(code), static_cast<int>(down));
}

void RemoteDesktopKeyboard::press(std::initializer_list<unsigned> keys) { press(std::vector<unsigned>(keys)); }

void RemoteDesktopKeyboard::press(const std::vector<unsigned>& keys) {
  for (unsigned code : keys) key(code, true);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
}

}  // namespace qmtest
