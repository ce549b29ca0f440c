#pragma once
// What the Zoom in-meeting recorder reads of the meeting's windows: which
// of them it captures, where each window's toolbar begins, and each
// window's participants and remote-share view through the recording's
// scraper (ZoomWindowScan, the input of ZoomParticipantSync).
//
// Synchronous accessibility reads; called from the recorder's strand.

#include <optional>
#include <vector>

#include "plenum/zoom/zoom_meeting_scraper.h"
#include "plenum/zoom/zoom_participant_sync.h"
#include "plenum/zoom/zoom_top_level_scraper.h"

namespace plenum {

// A main window together with at least one floating or dialog window.
bool hasMainAndSecondaryWindows(const std::vector<ZoomWindow>& windows);
// The windows whose video is recorded: beside a main window only the
// floating and dialog windows (they show the meeting), else all of them.
std::vector<ZoomWindow> windowsToCapture(const std::vector<ZoomWindow>& windows);

// Where the toolbar begins in a window, as a fraction of its height: the
// top of the highest of its direct child buttons lying in the window's
// lowest 15 %; none without such a button or without a frame of height.
std::optional<double> toolbarTopFraction(AXUIWrapper& window);

// One scan per window, in order.
std::vector<ZoomWindowScan> scanZoomWindows(const std::vector<ZoomWindow>& windows, ZoomMeetingScraper& scraper);

}  // namespace plenum
