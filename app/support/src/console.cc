#include "quill/support/console.h"

#include <iostream>

#include "platform/system_log.h"

namespace quill {

Console::Console(std::shared_ptr<platform::SystemLog> systemLog, std::ostream& out)
    : systemLog_(std::move(systemLog)), out_(out) {}

Console::Console(std::shared_ptr<platform::SystemLog> systemLog) : Console(std::move(systemLog), std::cout) {}

void Console::print(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    out_ << line << '\n';
    out_.flush();
  }
  if (systemLog_) systemLog_->write(platform::LogLevel::info, "com.quillmate.app", "console", line);
}

}  // namespace quill
