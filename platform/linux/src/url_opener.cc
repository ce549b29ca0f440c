#include "url_opener.h"

#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "base/child_process.h"
#include "base/percent_encoding.h"
#include "base/runtime_dir.h"
#include "base/safe_file.h"
#include "base/unique_fd.h"
#include "base/uuid.h"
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

std::string htmlAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JavaScript string literal that cannot end the script element.
std::string scriptString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// A page that sends the browser on to `url` at once, replacing itself in
// the tab's history and sending no referrer.
std::string forwardingPage(const std::string& url) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + htmlAttribute(url) + "\">"
         "<title>Quillmate</title>"
         "<script>location.replace(" + scriptString(url) + ");</script>"
         "</head><body></body></html>\n";
}

// Starts the opener on a thread of its own, which reaps it and logs a
// failure without the address; `ended` learns whether it succeeded.
void launch(base::ChildProcessSpec spec, std::string hidden, std::shared_ptr<SystemLog> log,
            std::function<void(bool)> ended) {
  std::thread([spec = std::move(spec), hidden = std::move(hidden), log = std::move(log),
               ended = std::move(ended)] {
    auto result = base::ChildProcess::run(spec);
    std::string problem;
    if (!result) {
      problem = result.error().message;
    } else if (!result->succeeded()) {
      problem = result->describeStatus();
      if (auto detail = withoutAddress(result->standardError, hidden); !detail.empty()) {
        problem += ": " + detail;
      }
    }
    if (ended) ended(problem.empty());
    if (problem.empty()) return;
    if (log) log->write(LogLevel::error, "platform", "Workspace", "Opening an address failed: " + problem);
  }).detach();
}

// Removes `file` once it was read and then left alone for `quiet`, when the
// opener failed, or `unread` after it was made if nothing read it. Runs on
// a thread of its own, woken by inotify and by `openerEnded`.
void removeWhenRead(std::filesystem::path file, base::UniqueFd watch, std::shared_ptr<base::UniqueFd> openerEnded,
                    std::chrono::milliseconds quiet) {
  std::thread([file = std::move(file), watch = std::move(watch), openerEnded, quiet] {
    using Clock = std::chrono::steady_clock;
    constexpr auto kUnread = std::chrono::minutes(2);
    auto deadline = Clock::now() + kUnread;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd fds[2] = {{watch.get(), POLLIN, 0}, {openerEnded->get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if (fds[1].revents & POLLIN) {
        std::uint64_t value = 0;
        if (::read(openerEnded->get(), &value, sizeof value) == sizeof value && value == 2) break;  // failed
      }
      if (fds[0].revents & POLLIN) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch.get(), events, sizeof events);
        bool read = false;
        for (ssize_t at = 0; got > 0 && at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->mask & IN_CLOSE_NOWRITE) read = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (read) deadline = Clock::now() + quiet;
      }
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }).detach();
}

}  // namespace

UrlOpener::UrlOpener(std::filesystem::path program, std::shared_ptr<SystemLog> log,
                     std::chrono::milliseconds forwardingFileQuiet)
    : program_(std::move(program)), log_(std::move(log)), forwardingFileQuiet_(forwardingFileQuiet) {}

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
  launch(std::move(spec), url, log_, {});
  return {};
}

base::Status UrlOpener::openThroughFile(const std::string& url, const std::filesystem::path& folder) const {
  if (!isOpenableURL(url)) {
    return base::failure("workspace.invalidURL", "Not an address that can be opened");
  }
  if (!program_.is_absolute() || ::access(program_.c_str(), X_OK) != 0) {
    return base::failure("workspace.noOpener", program_.string() + " is not installed");
  }
  std::filesystem::path directory = folder;
  if (directory.empty()) {
    auto own = base::privateRuntimeDir("quillmate");
    if (!own.ok()) return base::failure("workspace.noPrivateFolder", own.error().message);
    directory = own.value();
  } else if (auto checked = base::ensurePrivateDirectory(directory); !checked.ok()) {
    return base::failure("workspace.noPrivateFolder", checked.error().message);
  }
  const auto path = directory / ("open-" + base::Uuid::random().toString() + ".html");
  auto file = base::createExclusive(path, 0600);
  if (!file.ok()) return base::failure("workspace.noPrivateFile", file.error().message);
  if (auto written = file->write(forwardingPage(url)); !written.ok()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return base::failure("workspace.noPrivateFile", written.error().message);
  }
  (void)file->close();

  // Watched before the opener starts, so that no read is missed.
  base::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  auto ended = std::make_shared<base::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!watch.isValid() || !ended->isValid() || ::inotify_add_watch(watch.get(), path.c_str(), IN_CLOSE_NOWRITE) < 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return base::failure("workspace.noPrivateFile", "Cannot watch the forwarding file: " + std::string(strerror(errno)));
  }
  removeWhenRead(path, std::move(watch), ended, forwardingFileQuiet_);

  base::ChildProcessSpec spec;
  spec.program = program_.string();
  spec.arguments = {"file://" + base::percentEncode(path.string(), "/")};
  launch(std::move(spec), url, log_, [ended](bool succeeded) {
    const std::uint64_t value = succeeded ? 1 : 2;
    (void)::write(ended->get(), &value, sizeof value);
  });
  return {};
}

}  // namespace platform::native
