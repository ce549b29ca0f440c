#pragma once
// A text field of a real toolkit that the X11 keyboard tests type into and
// judge by: a GTK 3 entry (Debian's /usr/bin/python3 with gi) or a Qt line
// edit, started in the test's desktop session, focused through the X
// server. What the field holds is read from the state file it writes on
// every change, as the toolkit itself read the keys.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/desktop_session.h"
#include "testing/file_lines.h"
#include "testing/spawned_program.h"
#include "testing/wait_until.h"

namespace platform::native::x11test {

enum class Toolkit { gtk3, qt };

inline const char* toolkitName(Toolkit toolkit) { return toolkit == Toolkit::gtk3 ? "GTK 3 entry" : "Qt field"; }

class ToolkitField {
 public:
  ToolkitField(const qmtest::DesktopSession& session, Toolkit toolkit, const std::filesystem::path& folder)
      : state_(folder / (toolkit == Toolkit::gtk3 ? "gtk3.state" : "qt.state")),
        // The GTK window's entry holds "Note: " from the start.
        prefix_(toolkit == Toolkit::gtk3 ? "Note: " : ""),
        program_(toolkit == Toolkit::gtk3
                     ? std::make_unique<qmtest::SpawnedProgram>(
                           session, "/usr/bin/python3",
                           std::vector<std::string>{QM_GTK_TARGET_WINDOW, "3", state_.string(), "entry"})
                     : std::make_unique<qmtest::SpawnedProgram>(session, QM_TEST_TYPING_WINDOW,
                                                                std::vector<std::string>{state_.string()})),
        display_(session.display()) {}
  ~ToolkitField() {
    program_.reset();
    std::filesystem::remove(state_);
  }

  int pid() const { return program_->pid(); }

  // Waits until the field is up, then gives its window the input focus;
  // false when it never came up.
  bool focus() {
    if (!qmtest::waitUntil(qmtest::kStepLimit, [&] { return ready(); })) return false;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    bool focused = false;
    for (int tries = 0; tries < 600 && !focused; ++tries) {
      if (xcb_window_t window = viewableWindowOf(connection)) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        auto reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        focused = reply && reply->focus == window;
        std::free(reply);
      }
      if (!focused) usleep(100000);
    }
    xcb_disconnect(connection);
    return focused;
  }

  // What the field holds beyond what it held at the start.
  std::string text() const {
    const std::string last = wholeText();
    return last.rfind(prefix_, 0) == 0 ? last.substr(prefix_.size()) : "<" + last + ">";
  }

  // All the field holds, what it held at the start too.
  std::string wholeText() const {
    std::string last = prefix_;
    for (const auto& line : qmtest::fileLines(state_)) {
      if (line.rfind("text:", 0) == 0) last = line.substr(5);
    }
    return last;
  }

  // Waits (bounded) until the field holds `expected` beyond what it held
  // at the start (or in all, with `whole`); what it holds then.
  std::string waitFor(const std::string& expected, bool whole = false) const {
    std::string held;
    qmtest::waitUntil(
        qmtest::kStepLimit, [&] { return (held = whole ? wholeText() : text()) == expected; },
        std::chrono::milliseconds(50));
    return held;
  }

 private:
  bool ready() const {
    for (const auto& line : qmtest::fileLines(state_)) {
      if (line == "ready") return true;
    }
    return false;
  }

  // The program's mapped top-level window (its _NET_WM_PID); 0 when none yet.
  xcb_window_t viewableWindowOf(xcb_connection_t* connection) const {
    auto atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
    if (!atom) return 0;
    const xcb_atom_t pidAtom = atom->atom;
    std::free(atom);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      auto property = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      const bool ours = property && xcb_get_property_value_length(property) == 4 &&
                        *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) ==
                            static_cast<std::uint32_t>(pid());
      std::free(property);
      auto attributes =
          xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      if (ours && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) found = children[i];
      std::free(attributes);
    }
    std::free(tree);
    return found;
  }

  std::filesystem::path state_;
  std::string prefix_;
  std::unique_ptr<qmtest::SpawnedProgram> program_;
  std::string display_;
};

}  // namespace platform::native::x11test
