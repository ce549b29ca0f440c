// The meeting prompt on a real X display with a window manager: it appears
// in the top right corner without taking the focus from the meeting's
// window, counts down, and a key sent to it starts the recording.

#include <gtest/gtest.h>

#include "desktop_support.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace {

using namespace std::chrono_literals;
using qmdesktop::activeWindowName;
using qmdesktop::eventually;
using qmdesktop::readFile;
using qmdesktop::runTool;

bool reported(const std::filesystem::path& file, const std::string& line) {
  return ("\n" + readFile(file)).find("\n" + line + "\n") != std::string::npos;
}

std::string output(const base::ChildProcessResult& result) {
  std::string text = result.standardOutput;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(MeetingPromptDesktop, ShowsWithoutTakingTheFocusCountsDownAndRecordsFromTheKeyboard) {
  qmtest::DesktopSession session;
  qmtest::TempDir scratch;
  const std::map<std::string, std::string> xcb{{"QT_QPA_PLATFORM", "xcb"}};
  std::map<std::string, std::string> tools;
  for (const auto& [name, value] : session.environment()) tools[name] = value;

  // The meeting's window has the focus.
  const auto meeting = scratch / "meeting.txt";
  qmtest::SpawnedProgram meetingWindow(session, DICTATION_TARGET_WINDOW, {meeting.string()}, xcb);
  ASSERT_TRUE(eventually([&] { return reported(meeting, "ready"); }));
  std::string focused;
  ASSERT_TRUE(eventually([&] {
    focused = activeWindowName(tools);
    return focused == "Dictation Target";
  })) << focused;

  const auto prompt = scratch / "prompt.txt";
  qmtest::SpawnedProgram probe(session, MEETING_PROMPT_PROBE, {prompt.string()}, xcb);
  ASSERT_TRUE(eventually([&] { return readFile(prompt).find("shown ") != std::string::npos; })) << readFile(prompt);
  // In the top right corner (the slide has ended), on top, and the meeting
  // keeps the focus.
  const auto id = output(runTool("/usr/bin/xdotool", {"search", "--name", "^Record this meeting\\?$"}, tools));
  ASSERT_FALSE(id.empty());
  const auto geometry = output(runTool("/usr/bin/xdotool", {"getwindowgeometry", "--shell", id}, tools));
  EXPECT_NE(geometry.find("X=924"), std::string::npos) << geometry;  // 1280 - 340 - 16
  EXPECT_EQ(activeWindowName(tools), "Dictation Target");

  // It counts down in real seconds.
  ASSERT_TRUE(eventually([&] { return reported(prompt, "remaining 8"); }, qmtest::kStepLimit)) << readFile(prompt);
  EXPECT_FALSE(reported(prompt, "dismiss"));

  // Return on the card records; the meeting still has the focus.
  runTool("/usr/bin/xdotool", {"key", "--window", id, "Return"}, tools);
  ASSERT_TRUE(eventually([&] { return reported(prompt, "record"); }, qmtest::kStepLimit)) << readFile(prompt);
  EXPECT_EQ(activeWindowName(tools), "Dictation Target");
}

}  // namespace
