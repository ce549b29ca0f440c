#pragma once
// Development switches that put a view on screen at launch and picture it,
// for the screenshots script. Honoured only in development mode (the caller
// checks):
//   QM_OPEN_SETTINGS=<page title>   opens the settings window on that page
//                                   ("Account", "Modes", ...), again once
//                                   the signed-in user has been loaded
//   QM_SCREENSHOT=<file.png>        once the window has settled, writes a
//                                   PNG of it, and beside it <file>.texts
//                                   with the texts of the labels and
//                                   buttons the picture shows (one a
//                                   line), and quits the application
//   QM_SCREENSHOT_DELAY_MS=<n>      how long it settles first (default 1500)
//   QM_SCREENSHOT_AFTER=<file>      the settling starts only once that file
//                                   exists (a driver that put the program
//                                   into a look creates it); the window
//                                   pictured is the settings window when
//                                   open, else the recording panel when
//                                   shown, else the meeting prompt when
//                                   shown
// Main thread only.

#include "base/executor.h"
#include "quill/support/environment.h"

namespace quill {

class AppState;

void applyDevelopmentViews(AppState& state, const EnvironmentLookup& environment, base::Executor& mainQueue);

}  // namespace quill
