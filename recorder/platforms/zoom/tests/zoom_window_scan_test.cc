// Which of the meeting's windows the Zoom in-meeting recorder captures.

#include "plenum/zoom/zoom_window_scan.h"

#include <gtest/gtest.h>

namespace plenum {
namespace {

TEST(ZoomWindowScan, BesideAMainWindowOnlyTheFloatingAndDialogWindowsAreCaptured) {
  using Kind = ZoomWindow::Kind;
  struct Case {
    std::vector<Kind> windows;
    bool both;
    std::vector<Kind> captured;
  };
  const Case cases[] = {
      {{Kind::main}, false, {Kind::main}},
      {{Kind::main, Kind::floating, Kind::systemDialog}, true, {Kind::floating, Kind::systemDialog}},
      {{Kind::floating, Kind::systemDialog}, false, {Kind::floating, Kind::systemDialog}},
      {{}, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<ZoomWindow> windows;
    for (const auto kind : c.windows) windows.push_back({kind, nullptr});
    SCOPED_TRACE(windows.size());
    EXPECT_EQ(hasMainAndSecondaryWindows(windows), c.both);
    std::vector<Kind> captured;
    for (const auto& window : windowsToCapture(windows)) captured.push_back(window.kind);
    EXPECT_EQ(captured, c.captured);
  }
}

}  // namespace
}  // namespace plenum
