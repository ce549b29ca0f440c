#pragma once
// TeamsAppWindowSource: what a poll pass of the Teams app detector sees of
// the app: its call windows on the accessibility bus, the titled windows of
// the window list, and the check, after a call, whether the window the call
// was held in still shows one. The accessibility source reads the bus
// through window discovery (TeamsTopLevelScraper); tests script their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plenum {

class AXUIWrapper;
class AxToolkit;

struct TeamsAppWindow {
  std::shared_ptr<AXUIWrapper> element;
  // The window's title as the app gives it ("AXTitle").
  std::optional<std::string> rawTitle;
  // The meeting title in it (without " | Microsoft Teams" and the compact
  // view's prefix).
  std::optional<std::string> meetingTitle;
  std::optional<std::uint32_t> windowId;
};

// The post-call check of a window title: whether the app could be read at
// all, how many of its windows carry the title, and whether one of them
// still holds the hang-up button.
struct TeamsPostCallCheck {
  bool accessible = false;
  std::size_t matchingWindows = 0;
  bool hangupButton = false;
};

class TeamsAppWindowSource {
 public:
  virtual ~TeamsAppWindowSource() = default;
  // The app's (process `pid`) windows with a call in progress.
  virtual std::vector<TeamsAppWindow> meetingWindows(int pid) = 0;
  // (window title, owning application's name) of every titled window.
  virtual std::vector<std::pair<std::string, std::string>> windowTitles() = 0;
  virtual TeamsPostCallCheck postCallCheck(int pid, const std::string& title) = 0;
};

std::shared_ptr<TeamsAppWindowSource> makeAccessibilityTeamsAppWindows(std::shared_ptr<AxToolkit> toolkit);

// A title without a leading "Meeting compact view | "; others unchanged.
std::optional<std::string> compactViewTitle(const std::optional<std::string>& title);

}  // namespace plenum
