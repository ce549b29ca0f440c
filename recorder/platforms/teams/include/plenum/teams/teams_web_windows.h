#pragma once
// TeamsWebWindowSource: what a poll pass of the Teams web detector sees of
// one browser's windows on the accessibility bus: the windows whose web
// content shows a Teams call in progress, and which of them has the Teams
// tab selected. The accessibility source reads the bus; tests script their
// own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenum {

class AXUIWrapper;
class AxToolkit;

struct TeamsWebWindow {
  std::shared_ptr<AXUIWrapper> element;
  // The window's title ("AXTitle"); none when it has none.
  std::optional<std::string> title;
  // Its X window id; none when it cannot be read.
  std::optional<std::uint32_t> windowId;
};

struct TeamsWebScan {
  // The browser's windows showing a Teams call, in search order.
  std::vector<TeamsWebWindow> windows;
  // The index in `windows` of the window whose selected tab is the Teams
  // tab; none when no call window has it selected.
  std::optional<std::size_t> selected;
};

class TeamsWebWindowSource {
 public:
  virtual ~TeamsWebWindowSource() = default;
  // One scan of the browser process `pid`.
  virtual TeamsWebScan scan(int pid) = 0;
};

// The source over the accessibility bus: the call windows and the selected
// Teams tab's window as window discovery (TeamsTopLevelScraper, one per
// source, with its short cache) finds them. Used from one detector's strand.
std::shared_ptr<TeamsWebWindowSource> makeAccessibilityTeamsWebWindows(std::shared_ptr<AxToolkit> toolkit);

// The meeting's title from a call window's title: the text before
// "| Microsoft Teams", without the browser's or the client's suffix and
// without one leading section name ("(2) Calendar | "), trimmed.
std::optional<std::string> teamsWebMeetingTitle(const std::optional<std::string>& windowTitle,
                                                const std::string& applicationTitle);

// The decimal X window ids of the windows that have one, in order.
std::vector<std::string> teamsWebWindowIds(const std::vector<TeamsWebWindow>& windows);

}  // namespace plenum
