#pragma once
// Bot: the stand-in's side of one KestrelBot. The recorder fills the table;
// the library calls its operations through invoke(), which refuses to start
// one after the no-op switch or the shutdown. The switch waits for
// operations running on other threads, never for the caller's own (it is
// called from inside report_done and report_error). Thread-safe.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrel/kestrel.h"

namespace kestrel {

class Bot {
 public:
  Bot();
  ~Bot();
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  KestrelBot* handle() { return &table_; }

  // Calls the operation `name` with arguments from `step`; false when it was
  // not started (switched off, shut down, unknown name or no function).
  bool invoke(const std::string& name, const nlohmann::json& step = nlohmann::json::object());

  // Calls `name` over and over on `threads` threads until the no-op switch.
  void startStorm(const std::string& name, int threads, nlohmann::json step);

  void setNoop();
  // setNoop(), then joins the storm threads. Later calls do nothing.
  void shutdown();
  bool isNoop();

 private:
  bool enter();
  void leave();
  void waitForOthersLocked(std::unique_lock<std::mutex>& lock);
  int call(const std::string& name, const nlohmann::json& step);

  KestrelBot table_{};
  std::mutex mutex_;
  std::condition_variable idle_;
  bool noop_ = false;
  bool shutDown_ = false;
  std::map<std::thread::id, int> running_;
  std::vector<std::thread> storm_;
};

}  // namespace kestrel
