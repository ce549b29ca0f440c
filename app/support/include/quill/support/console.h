#pragma once
// Console: the application's console lines ("✅ …", "❌ …"). Each line goes to
// standard output and to the system log. Thread-safe.

#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>

namespace platform {
class SystemLog;
}

namespace quill {

class Console {
 public:
  // `out` must outlive the console; `systemLog` may be null.
  explicit Console(std::shared_ptr<platform::SystemLog> systemLog, std::ostream& out);
  // Standard output.
  explicit Console(std::shared_ptr<platform::SystemLog> systemLog);

  void print(std::string_view line);

 private:
  std::shared_ptr<platform::SystemLog> systemLog_;
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace quill
