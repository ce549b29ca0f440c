#pragma once
// DisplayGrab: holds an X display for a connection of its own (XGrabServer),
// so that every other client's requests wait, a round trip of theirs
// included, until the grab is let go (the destructor, or release()). A test
// makes a program stuck on the display with it.

#include <string>

namespace qmtest {

class DisplayGrab {
 public:
  // Grabs `display`; held() tells whether the server took the grab.
  explicit DisplayGrab(const std::string& display);
  ~DisplayGrab();
  DisplayGrab(const DisplayGrab&) = delete;
  DisplayGrab& operator=(const DisplayGrab&) = delete;

  bool held() const { return connection_ != nullptr; }
  // The holding connection (a Display*), which alone the server serves.
  void* connection() const { return connection_; }
  void release();

 private:
  void* connection_ = nullptr;  // Display*
};

}  // namespace qmtest
