#pragma once
// UrlOpener: hands addresses to the desktop's opener program (xdg-open).
// Internal to platform_native.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/system_log.h"

namespace platform::native {

class UrlOpener {
 public:
  // `forwardingFileQuiet`: how long a forwarding file of openThroughFile()
  // stays after it was last read.
  UrlOpener(std::filesystem::path program, std::shared_ptr<SystemLog> log,
            std::chrono::milliseconds forwardingFileQuiet = std::chrono::seconds(60));

  // Refuses what isOpenableURL() refuses (so that an address can never be
  // taken for an option of the opener), then starts the opener with the
  // address as its one argument and returns once
  // it runs. The opener may run a browser in the foreground, so it is never
  // timed out or waited for here: a thread of its own reaps it and writes a
  // failure to the system log (with the address left out: it may carry a
  // token).
  base::Status open(const std::string& url) const;

  // Like open(), but the opener gets a private file (mode 0600, created
  // afresh in `folder`, else in the application's private runtime folder)
  // whose page forwards to `url`, so that the address reaches no command
  // line. The file goes once it was read and then left alone for the quiet
  // time, as soon as the opener fails, and at the latest two minutes after
  // it was made if nothing read it.
  base::Status openThroughFile(const std::string& url, const std::filesystem::path& folder) const;

 private:
  const std::filesystem::path program_;
  const std::shared_ptr<SystemLog> log_;
  const std::chrono::milliseconds forwardingFileQuiet_;
};

}  // namespace platform::native
