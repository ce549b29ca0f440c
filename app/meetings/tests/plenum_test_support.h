#pragma once
// Helpers of the meeting client's tests: the scripted recorder stand-in
// (fake_plenumhost.cc) in a folder of its own, a console that can be read
// while other threads print, and a thread-safe inbox to wait on.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quill/support/console.h"
#include "quill/meetings/plenum_process.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace quill::test {

// A wait for the recorder process (the stand-in or the real one) or one of
// its threads: generous for a loaded two-core machine; only a step that
// never comes waits so long.
inline constexpr std::chrono::milliseconds kRealTimeout = qmtest::kStepLimit;

// The stand-in recorder, reached through a link named "plenumhost" in a
// fresh folder; its script and its record of what it saw live beside it.
class FakePlenumHost {
 public:
  explicit FakePlenumHost(const nlohmann::json& script);

  const std::filesystem::path& executable() const { return executable_; }
  void removeExecutable() const;
  void restoreExecutable() const;
  // This process's environment plus the script's location and QM_INHERITED=yes.
  PlenumProcess::EnvironmentMap environment() const;
  std::filesystem::path runtimeDir() const { return dir_.path() / "runtime"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Everything the stand-in recorded so far, one JSON value per line.
  std::vector<nlohmann::json> records() const;
  // The start records ({"run","pid","argv","fds","env"}), one per run.
  std::vector<nlohmann::json> runs() const;
  // The command records ({"command","commandId","writeSequence","params"}).
  std::vector<nlohmann::json> commands() const;
  std::vector<std::string> commandNames() const;
  // Waits in real time until the stand-in has recorded `count` runs.
  bool waitForRuns(std::size_t count) const;

 private:
  qmtest::TempDir dir_;
  std::filesystem::path executable_;
  std::filesystem::path script_;
};

// Values handed over from other threads.
template <class T>
class Inbox {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
    changed_.notify_all();
  }
  std::function<void(T)> sink() {
    return [this](T value) { push(std::move(value)); };
  }
  bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = kRealTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return items_.size() >= count; });
  }
  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

// Creates the processes of a test and, when it goes out of scope, waits until
// each of them is destroyed: until then their recorder threads may still
// call into the test's objects. Declare it after those objects and before
// the processes.
class ProcessReleaser {
 public:
  ProcessReleaser() : live_(std::make_shared<Inbox<int>>()) {}
  ~ProcessReleaser() {
    if (!live_->waitForCount(created_)) ADD_FAILURE() << "a recorder process outlived its test";
  }
  ProcessReleaser(const ProcessReleaser&) = delete;
  ProcessReleaser& operator=(const ProcessReleaser&) = delete;

  std::shared_ptr<PlenumProcess> create(PlenumProcess::Options options) {
    ++created_;
    options.onDestroyed = [destroyed = live_] { destroyed->push(1); };
    return PlenumProcess::create(std::move(options));
  }

 private:
  std::shared_ptr<Inbox<int>> live_;
  std::size_t created_ = 0;
};

// True once process `pid` is gone (reaped).
inline bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
// Waits in real time for something a real child process does, checking
// `done` every few milliseconds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kRealTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A Console whose text can be read at any time.
class ConsoleCapture {
 public:
  ConsoleCapture();
  Console& console() { return console_; }
  std::string text() const;
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  class Buffer : public std::stringbuf {
   public:
    std::string snapshot() const;

   protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int_type overflow(int_type c) override;

   private:
    // Recursive: the base class's xsputn calls overflow.
    mutable std::recursive_mutex mutex_;
  };
  Buffer buffer_;
  std::ostream stream_;
  Console console_;
};

// --- Implementation ---

inline FakePlenumHost::FakePlenumHost(const nlohmann::json& script)
    : executable_(dir_.path() / "plenumhost"), script_(dir_.write("script.json", script.dump())) {
  std::filesystem::create_directory(runtimeDir());
  restoreExecutable();
}

inline void FakePlenumHost::removeExecutable() const { std::filesystem::remove(executable_); }

inline void FakePlenumHost::restoreExecutable() const {
  if (!std::filesystem::exists(executable_)) std::filesystem::create_symlink(PLENUM_FAKE_HOST_PATH, executable_);
}

inline PlenumProcess::EnvironmentMap FakePlenumHost::environment() const {
  auto environment = PlenumProcess::currentEnvironment();
  environment["PLENUM_FAKE_SCRIPT"] = script_.string();
  environment["QM_INHERITED"] = "yes";
  return environment;
}

inline std::vector<nlohmann::json> FakePlenumHost::records() const {
  std::vector<nlohmann::json> records;
  std::ifstream log(script_.string() + ".log");
  for (std::string line; std::getline(log, line);) {
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_discarded()) records.push_back(std::move(record));
  }
  return records;
}

inline std::vector<nlohmann::json> FakePlenumHost::runs() const {
  std::vector<nlohmann::json> runs;
  for (auto& record : records()) {
    if (record.contains("argv")) runs.push_back(std::move(record));
  }
  return runs;
}

inline std::vector<nlohmann::json> FakePlenumHost::commands() const {
  std::vector<nlohmann::json> commands;
  for (auto& record : records()) {
    if (record.contains("command") || record.contains("invalid")) commands.push_back(std::move(record));
  }
  return commands;
}

inline std::vector<std::string> FakePlenumHost::commandNames() const {
  std::vector<std::string> names;
  for (const auto& command : commands()) names.push_back(command.value("command", "<invalid>"));
  return names;
}

inline bool FakePlenumHost::waitForRuns(std::size_t count) const {
  return waitUntil([&] { return runs().size() >= count; });
}

inline ConsoleCapture::ConsoleCapture() : stream_(&buffer_), console_(nullptr, stream_) {}

inline std::string ConsoleCapture::text() const { return buffer_.snapshot(); }

inline std::string ConsoleCapture::Buffer::snapshot() const {
  std::lock_guard lock(mutex_);
  return str();
}

inline std::streamsize ConsoleCapture::Buffer::xsputn(const char* data, std::streamsize count) {
  std::lock_guard lock(mutex_);
  return std::stringbuf::xsputn(data, count);
}

inline ConsoleCapture::Buffer::int_type ConsoleCapture::Buffer::overflow(int_type c) {
  std::lock_guard lock(mutex_);
  return std::stringbuf::overflow(c);
}

}  // namespace quill::test
