#include "plenum/meet/google_meet_window_change.h"

#include <algorithm>

namespace plenum {
namespace {

bool startsWith(const std::vector<GoogleMeetWindow>& windows, GoogleMeetWindow::Kind kind) {
  return !windows.empty() && windows.front().kind == kind;
}

}  // namespace

GoogleMeetWindowChange GoogleMeetWindowChange::between(const std::vector<GoogleMeetWindow>& before,
                                                       const std::vector<GoogleMeetWindow>& after) {
  using Kind = GoogleMeetWindow::Kind;
  GoogleMeetWindowChange change;
  change.toRegularWindow = startsWith(before, Kind::popout) && (after.empty() || startsWith(after, Kind::main));
  change.toPictureInPicture = (before.empty() || startsWith(before, Kind::main)) && startsWith(after, Kind::popout);
  change.hasMainWindow =
      std::any_of(after.begin(), after.end(), [](const GoogleMeetWindow& w) { return w.kind == Kind::main; });
  change.capturesPictureInPicture = startsWith(after, Kind::popout);
  return change;
}

std::set<std::uint32_t> windowIdsOf(const std::vector<GoogleMeetWindow>& windows) {
  std::set<std::uint32_t> ids;
  for (const auto& window : windows) {
    if (!window.window) continue;
    if (auto id = window.window->getCGWindowId()) ids.insert(*id);
  }
  return ids;
}

}  // namespace plenum
