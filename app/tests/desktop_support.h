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

// The titles of the windows of class `windowClass`, without the browser's
// name after the last " - " or " — " (on the display of `environment`).
inline std::vector<std::string> browserTitles(const std::string& windowClass,
                                              std::map<std::string, std::string> environment = {}) {
  auto found =
      runTool("/usr/bin/xdotool", {"search", "--class", windowClass, "getwindowname", "%@"}, std::move(environment));
  std::vector<std::string> titles;
  std::istringstream lines(found.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string separator : {" - ", " \xE2\x80\x94 "}) {
      if (auto at = line.rfind(separator); at != std::string::npos) {
        line.resize(at);
        break;
      }
    }
    titles.push_back(line);
  }
  return titles;
}

// The title of the window the window manager holds active ("" without one),
// on the display of `environment` (the test's own when empty).
inline std::string activeWindowName(const std::map<std::string, std::string>& environment = {}) {
  std::string title = runTool("/usr/bin/xdotool", {"getactivewindow", "getwindowname"}, environment).standardOutput;
  while (!title.empty() && (title.back() == '\n' || title.back() == ' ')) title.pop_back();
  return title;
}

// A variable of the session's environment, or "" when it has none.
inline std::string sessionVariable(const qmtest::DesktopSession& session, const std::string& name) {
  for (const auto& [key, value] : session.environment()) {
    if (key == name) return value;
  }
  return {};
}

// Makes `program` the session's web browser, as a user's desktop records
// it: a desktop entry in the session's XDG_DATA_HOME and the default for web
// addresses in its XDG_CONFIG_HOME. `program` is the Exec value's plain
// first word (xdg-open without a known desktop runs it as it stands).
inline void makeDefaultBrowser(const qmtest::DesktopSession& session, const std::filesystem::path& program) {
  const std::filesystem::path data = sessionVariable(session, "XDG_DATA_HOME");
  const std::filesystem::path config = sessionVariable(session, "XDG_CONFIG_HOME");
  std::filesystem::create_directories(data / "applications");
  std::ofstream(data / "applications" / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << program.string()
      << " %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n";
  std::filesystem::create_directories(config);
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
                                             "x-scheme-handler/http=test-browser.desktop\n"
                                             "text/html=test-browser.desktop\n";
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
