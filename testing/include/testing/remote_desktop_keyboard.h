#pragma once
// RemoteDesktopKeyboard: key presses in a Wayland test session (a
// DesktopSession with a compositor), sent through the compositor's own
// remote desktop service (org.gnome.Mutter.RemoteDesktop on the session
// bus). They pass the compositor's key handling as a keyboard's keys do:
// its own shortcuts, the desktop's custom shortcuts, then the focused
// window, Wayland or X11 alike.
//
// Keys are Linux evdev codes (<linux/input-event-codes.h>: KEY_LEFTALT 56,
// KEY_SPACE 57, ...). The remote desktop session lives as long as the
// object. Throws std::runtime_error when the service refuses or does not
// answer. Not thread-safe.

#include <initializer_list>
#include <string>
#include <vector>

struct sd_bus;

namespace qmtest {

class DesktopSession;

class RemoteDesktopKeyboard {
 public:
  explicit RemoteDesktopKeyboard(const DesktopSession& session);
  // On the session bus at `busAddress`.
  explicit RemoteDesktopKeyboard(const std::string& busAddress);
  ~RemoteDesktopKeyboard();
  RemoteDesktopKeyboard(const RemoteDesktopKeyboard&) = delete;
  RemoteDesktopKeyboard& operator=(const RemoteDesktopKeyboard&) = delete;

  // Presses `keys` in order and releases them in reverse: a combination
  // such as {KEY_LEFTALT, KEY_SPACE}.
  void press(std::initializer_list<unsigned> keys);
  void press(const std::vector<unsigned>& keys);
  // One key down or up.
  void key(unsigned code, bool down);

 private:
  void call(const char* method, const char* signature, ...);

  sd_bus* bus_ = nullptr;
  std::string session_;
};

}  // namespace qmtest
