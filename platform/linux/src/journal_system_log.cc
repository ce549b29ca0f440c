#include "platform/native/journal_system_log.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace platform::native {

namespace {
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
}  // namespace

JournalSystemLog::JournalSystemLog(std::string identifier)
    : identifier_(std::move(identifier)),
      // sd_journal_sendv() reports success when no journal listens, so look
      // for the socket once.
      journalPresent_(::access(kJournalSocket, W_OK) == 0) {}

int JournalSystemLog::priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::info: return 6;
    case LogLevel::notice: return 5;
    case LogLevel::warning: return 4;
    case LogLevel::error: return 3;
    case LogLevel::fault: return 2;
  }
  return 6;
}

std::vector<std::string> JournalSystemLog::fields(std::string_view identifier, LogLevel level,
                                                  std::string_view subsystem,
                                                  std::string_view category,
                                                  std::string_view message) {
  auto field = [](std::string_view name, std::string_view value) {
    std::string f(name);
    f += '=';
    f += value;
    return f;
  };
  return {field("MESSAGE", message), field("PRIORITY", std::to_string(priority(level))),
          field("SYSLOG_IDENTIFIER", identifier), field("SUBSYSTEM", subsystem),
          field("CATEGORY", category)};
}

bool JournalSystemLog::echoesToStandardError(LogLevel level) const {
  return !journalPresent_ && level >= LogLevel::warning;
}

void JournalSystemLog::write(LogLevel level, std::string_view subsystem, std::string_view category,
                             std::string_view message) {
  auto entry = fields(identifier_, level, subsystem, category, message);
  std::vector<iovec> vectors;
  for (auto& f : entry) vectors.push_back(iovec{f.data(), f.size()});
  if (journalPresent_ && sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size())) >= 0) {
    return;
  }
  // Without a journal only what needs attention reaches standard error; the
  // programs print their own console lines, and repeating every one of them
  // there would bury the warnings.
  if (level < LogLevel::warning) return;

  std::string line = identifier_ + "[" + std::string(subsystem) + ":" + std::string(category) +
                     "] " + std::string(toString(level)) + ": " + std::string(message) + "\n";
  // One write() per line so that lines of several threads do not interleave.
  [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace platform::native
