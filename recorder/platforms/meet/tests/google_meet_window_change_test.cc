// What a new Meet window list means: into or out of the pop-out, whether a
// main window remains, where the call is captured.
#include "plenum/meet/google_meet_window_change.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

std::vector<GoogleMeetWindow> list(const std::string& kinds) {
  std::vector<GoogleMeetWindow> windows;
  for (char kind : kinds) {
    windows.push_back({kind == 'p' ? GoogleMeetWindow::Kind::popout : GoogleMeetWindow::Kind::main, nullptr});
  }
  return windows;
}

TEST(GoogleMeetWindowChangeTest, Transitions) {
  const struct {
    const char* before;
    const char* after;
    bool toRegular, toPip, hasMain, inPip;
  } cases[] = {
      {"m", "p", false, true, false, true},   {"", "p", false, true, false, true},
      {"p", "m", true, false, true, false},   {"p", "", true, false, false, false},
      {"p", "pm", false, false, true, true},  {"m", "m", false, false, true, false},
      {"pm", "mp", true, false, true, false}, {"m", "", false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto change = GoogleMeetWindowChange::between(list(c.before), list(c.after));
    EXPECT_EQ(change.toRegularWindow, c.toRegular) << c.before << " -> " << c.after;
    EXPECT_EQ(change.toPictureInPicture, c.toPip) << c.before << " -> " << c.after;
    EXPECT_EQ(change.hasMainWindow, c.hasMain) << c.before << " -> " << c.after;
    EXPECT_EQ(change.capturesPictureInPicture, c.inPip) << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace plenum
