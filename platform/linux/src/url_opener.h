#pragma once
// UrlOpener: hands addresses to the desktop's opener program (xdg-open).
// Internal to platform_native.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/system_log.h"

namespace platform::native {

class UrlOpener {
 public:
  UrlOpener(std::filesystem::path program, std::shared_ptr<SystemLog> log);

  // Refuses what isOpenableURL() refuses (so that an address can never be
  // taken for an option of the opener), then starts the opener with the
  // address as its one argument and returns once
  // it runs. The opener may run a browser in the foreground, so it is never
  // timed out or waited for here: a thread of its own reaps it and writes a
  // failure to the system log (with the address left out: it may carry a
  // token).
  base::Status open(const std::string& url) const;

 private:
  const std::filesystem::path program_;
  const std::shared_ptr<SystemLog> log_;
};

}  // namespace platform::native
