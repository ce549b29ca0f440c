// Dictations with the real quillmate into the text field of a Qt, GTK 3 or
// GTK 4 window (see dictation_scenario.h).

#include <gtest/gtest.h>

#include "dictation_scenario.h"
#include "testing/temp_dir.h"

namespace {

// A window that writes "ready" and the field's changes to the state file
// named by its last argument.
struct Window {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  bool windowManager = true;
};

void PrintTo(const Window& window, std::ostream* out) { *out << window.name; }

class DictationDesktop : public ::testing::TestWithParam<Window> {};

TEST_P(DictationDesktop, HotKeyTwiceTypesTheTranscriptionIntoTheFocusedField) {
  qmtest::TempDir scratch;
  const auto state = scratch / "target-state.txt";
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            auto arguments = GetParam().arguments;
            arguments.push_back(state.string());
            return std::make_unique<qmtest::SpawnedProgram>(
                session, GetParam().program, arguments,
                std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"}});
          },
      .report = [&] { return qmdesktop::linesOf(state); },
      .windowManager = GetParam().windowManager,
  });
}

// The note mode's road with the real program: the text of the post lands
// in the Qt field as a dictation's does.
TEST(NoteDesktop, HotKeyTwiceTurnsANoteIntoTheFocusedField) {
  qmtest::TempDir scratch;
  const auto state = scratch / "target-state.txt";
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return std::make_unique<qmtest::SpawnedProgram>(
                session, DICTATION_TARGET_WINDOW, std::vector<std::string>{state.string()},
                std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"}});
          },
      .report = [&] { return qmdesktop::linesOf(state); },
      .mode = "note",
  });
}

INSTANTIATE_TEST_SUITE_P(Toolkits, DictationDesktop,
                         ::testing::Values(Window{"Qt", DICTATION_TARGET_WINDOW, {}},
                                           Window{"Gtk3", "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "3"}},
                                           Window{"Gtk4", "/usr/bin/python3", {QM_GTK_TARGET_WINDOW, "4"}},
                                           Window{"QtWithoutWindowManager", DICTATION_TARGET_WINDOW, {}, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
