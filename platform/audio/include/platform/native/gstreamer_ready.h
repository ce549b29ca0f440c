#pragma once
// Initialises GStreamer once per process, for every backend that runs
// pipelines (recording, sounds, screen capture).

namespace platform::native {

// False when GStreamer cannot be initialised (then every pipeline fails).
bool gstreamerReady();

}  // namespace platform::native
