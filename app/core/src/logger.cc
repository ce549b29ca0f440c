#include "quill/core/logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/clock.h"
#include "base/executor.h"
#include "base/safe_file.h"
#include "quill/support/console.h"

namespace quill {

namespace {

std::tm localTime(base::SystemTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string formatDay(base::SystemTime time) {
  const std::tm local = localTime(time);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string formatTimestamp(base::SystemTime time) {
  // to_time_t truncates towards zero only for times after 1970, which is all we log.
  const std::tm local = localTime(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  char withMillis[40];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03lld", text, static_cast<long long>(millis));
  return withMillis;
}

std::string_view emojiFor(std::string_view level) {
  if (level == "SUCCESS") return "✅";
  if (level == "ERROR") return "❌";
  if (level == "WARNING") return "⚠️";
  return "📝";
}

// Creates every missing folder of `folder` with mode 0700; errors are ignored
// (the append then fails quietly too).
void createFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

struct Logger::Sink {
  std::filesystem::path path;

  void append(const std::string& line) const {
    auto file = base::openForAppend(path);
    if (!file.ok()) return;
    (void)file->write(line);
    (void)file->close();
  }
};

Logger::Logger(std::filesystem::path folder, const base::Clock& clock, std::shared_ptr<base::Executor> queue,
               Console& console)
    : path_(folder / ("sayline_" + formatDay(clock.now()) + ".log")),
      clock_(clock),
      queue_(std::move(queue)),
      console_(console),
      sink_(std::make_shared<Sink>(Sink{path_})) {
  createFolders(folder);
  console_.print("📝 Log file location: " + path_.string());
}

Logger::~Logger() = default;

std::filesystem::path Logger::defaultFolder(const EnvironmentLookup& env) {
  std::filesystem::path state;
  if (auto xdg = env("XDG_STATE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    state = *xdg;
  } else {
    state = std::filesystem::path(env("HOME").value_or("/")) / ".local" / "state";
  }
  return state / "Quillmate" / "Logs";
}

void Logger::log(std::string_view message, std::string_view level) {
  std::string line = "[" + formatTimestamp(clock_.now()) + "] [" + std::string(level) + "] " + std::string(message);
  console_.print(std::string(emojiFor(level)) + " " + line);
  line += '\n';
  std::weak_ptr<Sink> weak = sink_;
  queue_->async([weak, line = std::move(line)] {
    if (auto sink = weak.lock()) sink->append(line);
  });
}

}  // namespace quill
