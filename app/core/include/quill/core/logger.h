#pragma once
// Logger: the application's daily log file. Each message becomes one line
// "[yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] message", echoed at once on the console
// with the level's emoji and appended to the file on the logger's own serial
// queue, in call order. The file is named after the day the logger was made
// ("sayline_yyyy-MM-dd.log") and kept private (0600, folder 0700); it is only
// ever appended to, never truncated. File errors never reach the caller.
// log() may be called from any thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quill/support/environment.h"

namespace base {
class Clock;
class Executor;
}  // namespace base

namespace quill {

class Console;

class Logger {
 public:
  // Creates the folder (and missing parents) and fixes the file name from
  // today's date; `queue` runs the appends (a SerialQueue named
  // "com.sayline.logger" in the application).
  Logger(std::filesystem::path folder, const base::Clock& clock, std::shared_ptr<base::Executor> queue,
         Console& console);
  ~Logger();

  // $XDG_STATE_HOME (else ~/.local/state) + "/Quillmate/Logs".
  static std::filesystem::path defaultFolder(const EnvironmentLookup& env);

  const std::filesystem::path& logFileURL() const { return path_; }

  void log(std::string_view message, std::string_view level);

 private:
  struct Sink;
  std::filesystem::path path_;
  const base::Clock& clock_;
  std::shared_ptr<base::Executor> queue_;
  Console& console_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace quill
