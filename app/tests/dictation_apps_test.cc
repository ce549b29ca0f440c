// Dictations with the real quillmate into applications people type into,
// as Debian packages them and users start them (no accessibility switches
// of their own): each shows a field holding "Context marker 4711. " with the
// focus and the caret at its end (see dictation_scenario.h). The test reads
// the field the way a screen reader does (AT-SPI), or, for the browsers,
// from the page's title, which the page sets from the field.

#include <gtest/gtest.h>

#include "apps_support.h"
#include "desktop_accessibility.h"
#include "dictation_scenario.h"

namespace {

using namespace qmapps;

// A Writer document (flat XML) whose one paragraph holds the field's text.
std::string flatDocument() {
  std::string text = kFieldText;
  text.pop_back();  // the trailing blank, written as the format keeps one
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>)" +
         text + R"(<text:s/></text:p></office:text></office:body></office:document>
)";
}

struct EditorCase {
  std::string name;
  std::vector<std::string> busNames;
  std::function<std::unique_ptr<qmtest::SpawnedProgram>(const qmtest::DesktopSession&, const qmtest::TempDir&)> start;
  // Saves the document with the dictated text, as the user does before
  // closing an editor that asks about unsaved work; none when not needed.
  bool saveAfterwards = false;
};

void PrintTo(const EditorCase& editor, std::ostream* out) { *out << editor.name; }

class DictationApps : public ::testing::TestWithParam<EditorCase> {};

// The editors open a text file: the caret goes to its end before the
// dictation, as the user's Ctrl+End puts it.
TEST_P(DictationApps, TheTextLandsAfterTheFieldsTextAndTheContextHoldsIt) {
  qmtest::TempDir scratch;
  const auto& editor = GetParam();
  qmdesktop::dictateInto({
      .start = [&](const qmtest::DesktopSession& session) { return editor.start(session, scratch); },
      .report = [&] { return fieldReport(editor.busNames); },
      .beforeDictation = [&](const qmtest::DesktopSession& session,
                             const std::filesystem::path&) { caretToEnd(session); },
      .afterDictation =
          [&](const qmtest::DesktopSession& session) {
            if (!editor.saveAfterwards) return;
            saveDocument(session);
            // The editor may end the file with a line break of its own.
            const auto saved = [&] {
              std::string text = qmdesktop::readFile(scratch / "note.txt");
              while (!text.empty() && text.back() == '\n') text.pop_back();
              return text;
            };
            EXPECT_TRUE(qmdesktop::eventually([&] { return saved() == std::string(kFieldText) + "Hello world"; }))
                << saved();
          },
      .fieldText = kFieldText,
  });
}

INSTANTIATE_TEST_SUITE_P(
    Editors, DictationApps,
    ::testing::Values(
        EditorCase{"Mousepad", {"mousepad", "Mousepad"},
                   [](const qmtest::DesktopSession& session, const qmtest::TempDir& scratch) {
                     return program(session, "/usr/bin/mousepad", {textFile(scratch).string()});
                   }},
        EditorCase{"GnomeTextEditor", {"gnome-text-editor", "Text Editor"},
                   [](const qmtest::DesktopSession& session, const qmtest::TempDir& scratch) {
                     return program(session, "/usr/bin/gnome-text-editor",
                                    {"--standalone", "--ignore-session", textFile(scratch).string()});
                   }},
        // KWrite (KDE Frameworks 5 on Qt 5) started before quillmate, as a
        // desktop starts it: none of the session's switches that make Qt
        // applications accessible; Qt finds the accessibility bus through
        // the display.
        EditorCase{"KWrite", {"kwrite"},
                   [](const qmtest::DesktopSession& session, const qmtest::TempDir& scratch) {
                     return program(session, "/usr/bin/env",
                                    {"-u", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "-u", "QT_ACCESSIBILITY",
                                     "/usr/bin/kwrite", textFile(scratch).string()});
                   },
                   true},
        // The document body of Writer, through its GTK 3 plug-in.
        EditorCase{"LibreOfficeWriter", {"soffice", "LibreOffice", "soffice.bin"},
                   [](const qmtest::DesktopSession& session, const qmtest::TempDir& scratch) {
                     const auto document = scratch.write("note.fodt", flatDocument());
                     return program(session, "/usr/bin/libreoffice",
                                    {"--writer", "--norestore", "--nologo", "--nodefault",
                                     "-env:UserInstallation=file://" + (scratch / "office").string(),
                                     document.string()},
                                    {{"SAL_USE_VCLPLUGIN", "gtk3"}});
                   }}),
    [](const auto& info) { return info.param.name; });

// A terminal: no accessibility, so no field to read and no paste to see.
// The result panel shows the text; its Insert pastes it with the
// terminal's own paste key (not Ctrl+V, which a terminal hands its program
// as a control character), and, the paste not seen, the panel stays and
// the clipboard keeps the text.
TEST(DictationTerminal, TheResultPanelsInsertPastesWithTheTerminalsPasteKey) {
  qmtest::TempDir scratch;
  const auto state = scratch / "terminal-state.txt";
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return program(session, "/usr/bin/xterm",
                           {"-e", "/usr/bin/python3", TERMINAL_FIELD, kFieldText, state.string()});
          },
      .report = [&] { return qmdesktop::linesOf(state); },
      .fieldText = kFieldText,
      .readableField = false,
      .onResultPanel =
          [&](const qmtest::DesktopSession&) {
            qmdesktop::DesktopAccessibility reader;
            AtspiAccessible* insert = nullptr;
            ASSERT_TRUE(qmdesktop::eventually([&] {
              insert = reader.find("Quillmate", ATSPI_ROLE_PUSH_BUTTON, "Insert");
              return insert != nullptr;
            })) << reader.dump("Quillmate");
            EXPECT_TRUE(qmdesktop::DesktopAccessibility::press(insert));
            g_object_unref(insert);
          },
  });
}

}  // namespace
