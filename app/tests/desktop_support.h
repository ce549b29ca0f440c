#pragma once
// Shared pieces of the application's desktop tests: bounded real-time
// polling (process start-up and a real desktop, not product time), files,
// and tools run to their end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_process.h"
#include "testing/desktop_session.h"
#include "testing/product_server.h"
#include "testing/spawned_program.h"
#include "testing/wait_until.h"

namespace qmdesktop {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = qmtest::kStepLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline base::ChildProcessResult runTool(std::string program, std::vector<std::string> arguments,
                                        std::map<std::string, std::string> environment = {},
                                        std::chrono::milliseconds timeout = qmtest::kStepLimit) {
  base::ChildProcessSpec spec;
  spec.program = std::move(program);
  spec.arguments = std::move(arguments);
  spec.environment = std::move(environment);
  spec.timeout = timeout;
  auto result = base::ChildProcess::run(spec);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : base::ChildProcessResult{};
}

// The title of the window the window manager holds active ("" without one),
// on the display of `environment` (the test's own when empty).
inline std::string activeWindowName(const std::map<std::string, std::string>& environment = {}) {
  std::string title = runTool("/usr/bin/xdotool", {"getactivewindow", "getwindowname"}, environment).standardOutput;
  while (!title.empty() && (title.back() == '\n' || title.back() == ' ')) title.pop_back();
  return title;
}

// Writes quillmate's settings file in `config` as a signed-in user's (the
// access token good for an hour), with the settings of `more` beside.
inline void writeSignedInSettings(const std::filesystem::path& config, const qmtest::ProductServer::Tokens& tokens,
                                  const nlohmann::json& more) {
  std::filesystem::create_directories(config);
  const double expiry =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch() + 1h).count();
  nlohmann::json settings{{"settings.accessToken", tokens.accessToken},
                          {"settings.qmRefreshToken", tokens.refreshToken},
                          {"settings.qmAccessTokenExpiresAt", expiry},
                          {"settings.startAtLogin", false}};
  settings.update(more);
  std::ofstream(config / "settings.json") << settings.dump();
}

}  // namespace qmdesktop
