#pragma once
// AppDelegate: the application's answers to the desktop: the end of
// launching, an address delivered through the URL scheme, and a reopen
// request (a second start without an address). Main thread only.

#include <QPointer>
#include <string>

namespace base {
class Executor;
}

namespace quill {

class AppState;
class Console;

class AppDelegate {
 public:
  AppDelegate(Console& console, base::Executor& mainQueue);

  // Set once the state exists; until then addresses are dropped with a message.
  void setAppState(AppState* state) { state_ = state; }

  // `handlerDescription` says where addresses arrive (the instance socket).
  void applicationDidFinishLaunching(const std::string& handlerDescription);
  void handleURLEvent(const std::string& address);
  // Answers true in every case; opens the settings when no window is visible.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);

 private:
  Console& console_;
  base::Executor& mainQueue_;
  QPointer<AppState> state_;
};

}  // namespace quill
