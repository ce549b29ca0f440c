#pragma once
// The real Linux desktop services.

#include <string>

#include "platform/platform.h"

namespace platform::native {

struct Options {
  // Names the settings file folder, the secret service schema, the autostart
  // entry and the journald identifier, e.g. "quillmate".
  std::string applicationName;
};

Platform create(const Options& options);

}  // namespace platform::native
