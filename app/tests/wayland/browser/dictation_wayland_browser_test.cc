// Dictation on GNOME's Wayland session into a rich input of a page in
// Chromium (through XWayland, started as users start it, without forced
// renderer accessibility): a contenteditable whose lines are <p> blocks, as
// rich-text editors write them. Over AT-SPI its own text is one U+FFFC per
// block, the words being in the blocks, and the space at the caret shows as
// U+00A0. The context sent with the dictation is the text as the user sees
// it, and the text pasted in is seen landing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../desktop_accessibility.h"
#include "../wayland_dictation.h"
#include "base/text.h"
#include "testing/chromium_browser.h"
#include "testing/temp_dir.h"

namespace qmdesktop {
namespace {

using Compositor = qmtest::DesktopSession::Compositor;

// The page tells through its title: "ready" once the input has the focus
// with the caret after "Note: ", then "text:" and the input's lines as the
// user sees them (joined by " | ", a no-break space as a space).
constexpr char kPage[] = R"(<!doctype html>
<meta charset="utf-8">
<title>loading</title>
<div id="note" contenteditable="true" role="textbox" aria-multiline="true" aria-label="Note"><p>First line</p><p>Note:&nbsp;</p></div>
<script>
  const note = document.getElementById("note");
  const shown = () => Array.from(note.children, block => block.innerText).join(" | ").replace(/\u00a0/g, " ");
  note.addEventListener("input", () => { document.title = "text:" + shown(); });
  window.addEventListener("load", () => {
    note.focus();
    const last = note.lastElementChild.firstChild;
    getSelection().collapse(last, last.length);
    document.title = "ready";
  });
</script>
)";

// The titles of Chromium's windows on the session's X display, without the
// browser's name.
std::vector<std::string> chromiumTitles(const qmtest::DesktopSession& session) {
  return qmdesktop::browserTitles("chromium", environmentOf(session));
}

bool titled(const qmtest::DesktopSession& session, const std::string& title) {
  const auto titles = chromiumTitles(session);
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(WaylandDictationInChromium, ARichInputsContextIsItsTextAsShownAndThePasteIsSeenLanding) {
  qmtest::DesktopSession session({.compositor = Compositor::gnomeShell, .accessibility = true, .secretService = true});
  qmtest::ProductServer server;
  qmtest::TempDir scratch;
  const auto config = session.home() / ".config" / "quillmate";
  writeSignedInSettings(config, server.issueTokens(),
                        {{"settings.selectedMode", "dictation"},
                         {"shortcut.keyCode", 49},
                         {"shortcut.modifiers", kControlOption}});
  const auto page = scratch.write("note.html", kPage);
  qmtest::SpawnedProgram chromium(
      session, qmtest::kChromiumProgram,
      qmtest::chromiumArguments({.userDataDir = scratch / "profile",
                                 .url = "file://" + page.string(),
                                 .asApp = true,
                                 .forceRendererAccessibility = false,
                                 .extraArguments = {"--ozone-platform=x11"}}));
  ASSERT_TRUE(eventually([&] { return titled(session, "ready"); })) << ::testing::PrintToString(chromiumTitles(session));

  const std::string landed = "text:First line | Note: Hello world";
  auto reader = std::make_shared<DesktopAccessibility>();
  const TargetField field{
      .focused =
          [reader] {
            AtspiAccessible* input = reader->find("Chromium", ATSPI_ROLE_ENTRY, "Note");
            const bool focused = input && DesktopAccessibility::has(input, ATSPI_STATE_FOCUSED);
            if (input) g_object_unref(input);
            return focused;
          },
      .landed = [&] { return titled(session, landed); },
      .describe = [&] { return ::testing::PrintToString(chromiumTitles(session)); }};

  const auto log = scratch.path() / "quillmate.log";
  const auto quillmate = startQuillmate(session, server, log);
  qmtest::RemoteDesktopKeyboard keyboard(session);
  ASSERT_TRUE(readyWithSettingsClosed(session, server, config, keyboard, field)) << readFile(log);
  dictate(session, [&] { keyboard.press({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}); }, log, field);
  ASSERT_FALSE(HasFailure());

  // The context: both lines, no U+FFFC, the caret after "Note: " (which the
  // input shows with a no-break space).
  ASSERT_FALSE(server.requests("/posts/desktop").empty());
  const auto upload = server.requests("/posts/desktop").front();
  ASSERT_NE(upload.part("fullText"), nullptr);
  EXPECT_EQ(upload.part("fullText")->content, "First line\nNote:\u00a0[_CURSOR_]");
  // The paste was seen in the input, and said so.
  EXPECT_TRUE(eventually([&] { return contains(log, "Text inserted"); })) << readFile(log);
  EXPECT_FALSE(contains(log, "The paste did not show in the field")) << readFile(log);
}

}  // namespace
}  // namespace qmdesktop
