#pragma once
// ZoomWindowSource: what a poll pass of the Zoom detector sees of the Zoom
// client's windows. The accessibility source (makeAccessibilityZoomWindows)
// reads the bus through ZoomTopLevelScraper and the X window list; tests
// script their own.

#include <memory>
#include <string>
#include <vector>

#include "plenum/logging/plenum_logger.h"
#include "plenum/zoom/zoom_top_level_scraper.h"

namespace plenum {

struct ZoomPassWindows {
  // The first general window (main), then every floating window, then every
  // system dialog, each group in search order.
  std::vector<ZoomWindow> windows;
  // The X window ids of those windows that have one, as decimal texts.
  std::vector<std::string> windowIds;
};

class ZoomWindowSource {
 public:
  virtual ~ZoomWindowSource() = default;
  // The meeting windows of the client process `pid`.
  virtual ZoomPassWindows meetingWindows(int pid) = 0;
  // A window of the client titled with a meeting-window title is in the
  // window list, on any desktop (it may be out of the bus's reach).
  virtual bool meetingTitleInWindowList() = 0;
};

std::shared_ptr<ZoomWindowSource> makeAccessibilityZoomWindows(std::shared_ptr<AxToolkit> toolkit,
                                                               PlenumLogger logger);

}  // namespace plenum
