// A dictation with the real quillmate into a text field of a page in
// Chromium, with its accessibility on (see dictation_scenario.h).

#include <gtest/gtest.h>

#include "desktop_support.h"
#include "dictation_scenario.h"
#include "testing/chromium_browser.h"
#include "testing/temp_dir.h"

namespace {

// The page tells through its title: "ready" once the field has the focus,
// then "text:" and the field's text.
constexpr char kPage[] = R"(<!doctype html>
<meta charset="utf-8">
<title>loading</title>
<p>Dictate here:</p>
<input id="note" aria-label="Note" value="Note: ">
<script>
  const note = document.getElementById("note");
  note.addEventListener("input", () => { document.title = "text:" + note.value; });
  window.addEventListener("load", () => {
    note.focus();
    note.setSelectionRange(note.value.length, note.value.length);
    document.title = "ready";
  });
</script>
)";

// The titles of Chromium's windows, without the browser's name.
std::vector<std::string> chromiumTitles() { return qmdesktop::browserTitles("chromium"); }

TEST(DictationBrowser, HotKeyTwiceTypesTheTranscriptionIntoTheFocusedFieldOfAPage) {
  qmtest::TempDir scratch;
  const auto page = scratch.write("note.html", kPage);
  qmdesktop::dictateInto({
      .start =
          [&](const qmtest::DesktopSession& session) {
            return std::make_unique<qmtest::SpawnedProgram>(
                session, qmtest::kChromiumProgram,
                qmtest::chromiumArguments(
                    {.userDataDir = scratch / "profile", .url = "file://" + page.string(), .asApp = true}));
          },
      .report = chromiumTitles,
  });
}

}  // namespace
