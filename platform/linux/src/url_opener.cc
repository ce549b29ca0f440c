#include "url_opener.h"

#include <unistd.h>

#include <thread>

#include "base/child_process.h"
#include "platform/workspace.h"

namespace platform::native {

namespace {

std::string withoutAddress(std::string text, const std::string& url) {
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
    text.replace(at, url.size(), "<address>");
  }
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

UrlOpener::UrlOpener(std::filesystem::path program, std::shared_ptr<SystemLog> log)
    : program_(std::move(program)), log_(std::move(log)) {}

base::Status UrlOpener::open(const std::string& url) const {
  if (!isOpenableURL(url)) {
    return base::failure("workspace.invalidURL", "Not an address that can be opened");
  }
  if (!program_.is_absolute() || ::access(program_.c_str(), X_OK) != 0) {
    return base::failure("workspace.noOpener", program_.string() + " is not installed");
  }
  base::ChildProcessSpec spec;
  spec.program = program_.string();
  spec.arguments = {url};
  std::thread([spec = std::move(spec), url, log = log_] {
    auto result = base::ChildProcess::run(spec);
    std::string problem;
    if (!result) {
      problem = result.error().message;
    } else if (!result->succeeded()) {
      problem = result->describeStatus();
      if (auto detail = withoutAddress(result->standardError, url); !detail.empty()) {
        problem += ": " + detail;
      }
    }
    if (problem.empty()) return;
    if (log) log->write(LogLevel::error, "platform", "Workspace", "Opening an address failed: " + problem);
  }).detach();
  return {};
}

}  // namespace platform::native
