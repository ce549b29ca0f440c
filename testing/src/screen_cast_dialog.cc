#include "testing/screen_cast_dialog.h"

#include <linux/input-event-codes.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "base/child_process.h"
#include "testing/desktop_session.h"
#include "testing/remote_desktop_keyboard.h"
#include "testing/wait_until.h"

namespace qmtest {

namespace {

using namespace std::chrono_literals;

// Tabs at most from one element to the next one wanted: the dialog has a
// handful of focusable elements.
constexpr int kMostTabs = 10;

// An element as focused_element.py tells it.
struct Focused {
  std::string role;
  std::string name;
  std::string states;
  bool operator==(const Focused&) const = default;
  bool has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
  std::string describe() const { return role + " \"" + name + "\" (" + states + ")"; }
};

class Dialog {
 public:
  Dialog(const DesktopSession& session, std::filesystem::path script)
      : environment_(session.environment().begin(), session.environment().end()), script_(std::move(script)) {}

  // The element with the focus in the dialog while it is in front.
  std::optional<Focused> focused() const {
    const auto result = base::ChildProcess::run({.program = "/usr/bin/python3",
                                                 .arguments = {script_.string(), "xdg-desktop-portal-gnome"},
                                                 .environment = environment_,
                                                 .timeout = 30s});
    if (!result.ok() || !result.value().succeeded()) return std::nullopt;
    std::istringstream line(result.value().standardOutput);
    Focused element;
    std::getline(line, element.role, '\t');
    std::getline(line, element.name, '\t');
    std::getline(line, element.states, '\n');
    return element;
  }

  // Presses `key` and waits until the focus (or, for Space, the focused
  // element's states) changed; the element then focused.
  std::optional<Focused> press(RemoteDesktopKeyboard& keys, unsigned key, const Focused& before) const {
    keys.press({key});
    std::optional<Focused> after;
    waitUntil(kStepLimit, [&] { return (after = focused()) && *after != before; });
    return after && *after != before ? after : std::nullopt;
  }

  // Tabs from `at` until `wanted` holds for the focused element, which `at`
  // then is (or the last one the focus reached); whether it came.
  bool tabTo(RemoteDesktopKeyboard& keys, Focused& at, const std::function<bool(const Focused&)>& wanted) const {
    for (int tab = 0; tab < kMostTabs && !wanted(at); ++tab) {
      const auto next = press(keys, KEY_TAB, at);
      if (!next) return false;
      at = *next;
    }
    return wanted(at);
  }

 private:
  std::map<std::string, std::string> environment_;
  std::filesystem::path script_;
};

}  // namespace

::testing::AssertionResult shareFirstWindowInScreenCastDialog(const DesktopSession& session,
                                                              const std::filesystem::path& focusedElementScript) {
  const Dialog dialog(session, focusedElementScript);
  std::optional<Focused> shown;
  if (!waitUntil(kStepLimit, [&] { return (shown = dialog.focused()).has_value(); })) {
    return ::testing::AssertionFailure() << "no screen-cast dialog in front";
  }
  Focused at = *shown;
  RemoteDesktopKeyboard keys(session);
  if (!dialog.tabTo(keys, at, [](const Focused& e) { return e.role == "list item"; })) {
    return ::testing::AssertionFailure() << "Tab did not reach the list of windows; focused: " << at.describe();
  }
  if (!at.has("selected")) {
    const auto chosen = dialog.press(keys, KEY_SPACE, at);
    if (!chosen || !chosen->has("selected")) {
      return ::testing::AssertionFailure() << "Space chose no window; focused: " << at.describe();
    }
    at = *chosen;
  }
  const auto share = [](const Focused& e) {
    return e.role == "push button" && (" " + e.name + " ").find(" Share ") != std::string::npos && e.has("sensitive");
  };
  if (!dialog.tabTo(keys, at, share)) {
    return ::testing::AssertionFailure() << "Tab did not reach a Share button that can be pressed; focused: "
                                         << at.describe();
  }
  keys.press({KEY_SPACE});
  return ::testing::AssertionSuccess();
}

}  // namespace qmtest
