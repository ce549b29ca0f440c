#pragma once
// The real Linux desktop services.

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace platform::native {

struct Options {
  // Names the settings file folder, the secret service schema, the autostart
  // entry and the journald identifier, e.g. "quillmate".
  std::string applicationName;
  // The name the desktop shows for the autostart entry; the application
  // name when empty.
  std::string displayName;
  // The program the autostart entry starts; this program when empty.
  std::filesystem::path executable;
};

// Builds every service: settings in $XDG_CONFIG_HOME/<app>/settings.json,
// secrets through libsecret, the system log on journald, the workspace on
// the X display (unavailable without one), launch at login as an XDG
// autostart entry, sounds from the freedesktop theme, and alerts that only
// write to the system log (the application replaces them with its own);
// hot keys, the key monitor and synthetic keys on X11, accessibility on
// AT-SPI2, audio recording with GStreamer (QM_AUDIO_SOURCE picks a test
// source), and permissions probed from those facilities. The pasteboard
// needs the application's toolkit: the application fills it in.
Platform create(const Options& options);

}  // namespace platform::native
