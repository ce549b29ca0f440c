#pragma once
// What a new list of Meet windows means for the recording: whether the call
// moves from the picture-in-picture pop-out back to a regular window or
// into the pop-out, whether a main window is still there, and the window
// ids of the new list. Pure; the recorder decides what to restart.

#include <cstdint>
#include <set>
#include <vector>

#include "plenum/meet/google_meet_window.h"

namespace plenum {

struct GoogleMeetWindowChange {
  // The first old window was the pop-out; the new list is empty or starts
  // with a main window.
  bool toRegularWindow = false;
  // The old list was empty or started with a main window; the new list
  // starts with the pop-out.
  bool toPictureInPicture = false;
  // Some new window is a main window.
  bool hasMainWindow = false;
  // The new list starts with the pop-out: the call is captured there.
  bool capturesPictureInPicture = false;

  static GoogleMeetWindowChange between(const std::vector<GoogleMeetWindow>& before,
                                        const std::vector<GoogleMeetWindow>& after);
};

// The window-server ids of the windows that have one.
std::set<std::uint32_t> windowIdsOf(const std::vector<GoogleMeetWindow>& windows);

}  // namespace plenum
