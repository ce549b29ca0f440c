#pragma once
// Pieces of the dictation tests with real applications (label apps): the
// field's known text, the field read as a screen reader reads it (AT-SPI),
// pages that report their field through their title, and programs started
// in the test's session.

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_support.h"
#include "testing/desktop_session.h"
#include "testing/spawned_program.h"
#include "testing/temp_dir.h"

namespace qmapps {

inline constexpr char kFieldText[] = "Context marker 4711. ";

// The text of the focused editable element of the application whose bus
// name is one of `names` (the deepest one when several say they have the
// focus); none when nothing editable has the focus there.
inline std::optional<std::string> focusedFieldText(const std::vector<std::string>& names) {
  static const bool connected = atspi_init() <= 1;
  if (!connected) return std::nullopt;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::optional<std::string> text;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  const int count = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < count && !text; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    gchar* name = atspi_accessible_get_name(app, nullptr);
    const bool wanted = name && std::find(names.begin(), names.end(), std::string(name)) != names.end();
    g_free(name);
    if (!wanted) {
      g_object_unref(app);
      continue;
    }
    atspi_accessible_clear_cache(app);
    std::deque<AtspiAccessible*> queue{app};
    AtspiAccessible* field = nullptr;
    for (int visited = 0; !queue.empty() && visited < 5000; ++visited) {
      AtspiAccessible* element = queue.front();
      queue.pop_front();
      AtspiStateSet* states = atspi_accessible_get_state_set(element);
      const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      const bool editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
      const bool shown = !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ||
                         atspi_state_set_contains(states, ATSPI_STATE_VISIBLE) || element == app;
      if (states) g_object_unref(states);
      if (focused && editable) {
        if (field) g_object_unref(field);
        field = static_cast<AtspiAccessible*>(g_object_ref(element));
      }
      const int children = shown ? atspi_accessible_get_child_count(element, nullptr) : 0;
      for (int c = 0; c < children && c < 500; ++c) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(element, c, nullptr)) queue.push_back(child);
      }
      g_object_unref(element);
    }
    for (AtspiAccessible* rest : queue) g_object_unref(rest);
    if (field) {
      if (AtspiText* iface = atspi_accessible_get_text_iface(field)) {
        gchar* content = atspi_text_get_text(iface, 0, -1, nullptr);
        if (content) text = content;
        g_free(content);
        g_object_unref(iface);
      }
      g_object_unref(field);
    }
  }
  g_object_unref(desktop);
  return text;
}

// The report of an application read through AT-SPI: "ready" once its
// focused field holds the text, then the field's text.
inline std::vector<std::string> fieldReport(const std::vector<std::string>& names) {
  auto text = focusedFieldText(names);
  if (!text) return {};
  // A document's last paragraph may end in a line break of its own.
  while (!text->empty() && text->back() == '\n') text->pop_back();
  std::vector<std::string> lines;
  if (text->rfind(kFieldText, 0) == 0) lines.push_back("ready");
  lines.push_back("text:" + *text);
  return lines;
}

// The focused window's caret to the end of its text, as the user's keys do.
inline void caretToEnd(const qmtest::DesktopSession& session) {
  std::map<std::string, std::string> environment(session.environment().begin(), session.environment().end());
  qmdesktop::runTool("/usr/bin/xdotool", {"key", "--clearmodifiers", "ctrl+End"}, environment);
}

// The focused window's document saved, as the user's Ctrl+S does.
inline void saveDocument(const qmtest::DesktopSession& session) {
  std::map<std::string, std::string> environment(session.environment().begin(), session.environment().end());
  qmdesktop::runTool("/usr/bin/xdotool", {"key", "--clearmodifiers", "ctrl+s"}, environment);
}

// A text file holding the field's text.
inline std::filesystem::path textFile(const qmtest::TempDir& scratch) { return scratch.write("note.txt", kFieldText); }

inline std::unique_ptr<qmtest::SpawnedProgram> program(const qmtest::DesktopSession& session, const std::string& path,
                                                std::vector<std::string> arguments,
                                                std::map<std::string, std::string> environment = {}) {
  return std::make_unique<qmtest::SpawnedProgram>(session, path, std::move(arguments), std::move(environment));
}

// A page with one field, which tells through its title: "ready" once the
// field has the focus and the caret at its end, then "text:" and its text.
inline std::string pageWith(const std::string& field) {
  return R"(<!doctype html>
<meta charset="utf-8">
<title>loading</title>
<p>Dictate here:</p>
)" + field + R"(
<script>
  const note = document.getElementById("note");
  note.value = ")" + std::string(kFieldText) + R"(";
  note.addEventListener("input", () => { document.title = "text:" + note.value; });
  window.addEventListener("load", () => {
    note.focus();
    note.setSelectionRange(note.value.length, note.value.length);
    document.title = "ready";
  });
</script>
)";
}

using qmdesktop::browserTitles;

}  // namespace qmapps
