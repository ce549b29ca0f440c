#include "plenum/zoom/zoom_install_detector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/safe_file.h"
#include "plenum/core/event_sink.h"
#include "plenum/core/plenum_sdk_event.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kEntryCap = 64 * 1024;
// The client's desktop-file ids: the native package's and the Flatpak build's.
constexpr const char* kDesktopIds[] = {"Zoom", "us.zoom.Zoom"};

std::vector<fs::path> splitFolders(const std::string& list) {
  std::vector<fs::path> folders;
  std::size_t at = 0;
  while (at <= list.size()) {
    auto colon = list.find(':', at);
    if (colon == std::string::npos) colon = list.size();
    const std::string folder = list.substr(at, colon - at);
    // Relative entries are invalid in XDG lists and ignored.
    if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
    at = colon + 1;
  }
  return folders;
}

// The [Desktop Entry] group's value of `key`.
std::optional<std::string> entryValue(std::string_view text, std::string_view key) {
  bool inMainGroup = false;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != key) continue;
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return std::string(value);
  }
  return std::nullopt;
}

// The program of an Exec value: its first word, unquoted.
std::string programOf(const std::string& exec) {
  if (!exec.empty() && exec.front() == '"') {
    const auto end = exec.find('"', 1);
    return exec.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return exec.substr(0, exec.find(' '));
}

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool programExists(const std::string& program, const std::vector<fs::path>& searchPath) {
  if (program.empty()) return false;
  if (program.front() == '/') return isExecutableFile(program);
  if (program.find('/') != std::string::npos) return false;
  for (const auto& folder : searchPath) {
    if (isExecutableFile(folder / program)) return true;
  }
  return false;
}

// The entry's text; Flatpak exports are links into the application's own
// folder, so the link is resolved first and the file itself read untrusted.
std::optional<std::string> readEntry(const fs::path& path) {
  std::error_code error;
  const auto target = fs::canonical(path, error);
  if (error) return std::nullopt;
  auto text = base::readUntrusted(target, kEntryCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::vector<fs::path> xdgDataFolders(const fs::path& home,
                                     const base::EnvironmentLookup& variable) {
  std::vector<fs::path> folders;
  auto dataHome = variable("XDG_DATA_HOME");
  folders.push_back(dataHome && !dataHome->empty() && dataHome->front() == '/' ? fs::path(*dataHome)
                                                                               : home / ".local/share");
  folders.push_back(folders.front() / "flatpak/exports/share");
  folders.emplace_back("/var/lib/flatpak/exports/share");
  auto dataDirs = variable("XDG_DATA_DIRS");
  for (auto& folder : splitFolders(dataDirs && !dataDirs->empty() ? *dataDirs : "/usr/local/share:/usr/share")) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<fs::path> findZoomDesktopEntry(const std::vector<fs::path>& dataFolders,
                                             const std::vector<fs::path>& searchPath) {
  for (const auto& folder : dataFolders) {
    for (const char* id : kDesktopIds) {
      const auto path = folder / "applications" / (std::string(id) + ".desktop");
      auto text = readEntry(path);
      if (!text) continue;
      if (entryValue(*text, "Hidden") == "true") continue;
      auto program = entryValue(*text, "TryExec");
      if (!program) {
        auto exec = entryValue(*text, "Exec");
        if (!exec) continue;
        program = programOf(*exec);
      }
      if (programExists(*program, searchPath)) return path;
    }
  }
  return std::nullopt;
}

std::function<bool()> desktopEntryInstallTest(fs::path home,
                                              base::EnvironmentLookup variable) {
  return [home = std::move(home), variable = std::move(variable)] {
    auto path = variable("PATH");
    return findZoomDesktopEntry(xdgDataFolders(home, variable),
                                splitFolders(path ? *path : "/usr/local/bin:/usr/bin:/bin"))
        .has_value();
  };
}

std::shared_ptr<ZoomInstallDetector> ZoomInstallDetector::create(Options options) {
  return std::shared_ptr<ZoomInstallDetector>(new ZoomInstallDetector(std::move(options)));
}

ZoomInstallDetector::ZoomInstallDetector(Options options) : options_(std::move(options)) {}

ZoomInstallDetector::~ZoomInstallDetector() { stop(); }

void ZoomInstallDetector::start() {
  options_.logger.info("Zoom install detection started");
  std::weak_ptr<ZoomInstallDetector> self = weak_from_this();
  options_.queue->async([self] {
    if (auto alive = self.lock()) alive->startOnQueue();
  });
}

void ZoomInstallDetector::stop() {
  auto cancel = [this] {
    stopped_ = true;
    timer_.cancel();
    timer_ = {};
  };
  if (options_.queue->isCurrent()) {
    cancel();
  } else {
    options_.queue->sync(cancel);
  }
}

void ZoomInstallDetector::startOnQueue() {
  if (started_ || stopped_) return;
  started_ = true;
  checkInstallStatus();
  schedule();
}

void ZoomInstallDetector::schedule() {
  std::weak_ptr<ZoomInstallDetector> self = weak_from_this();
  timer_ = options_.queue->asyncAfter(kInterval, [self] {
    auto alive = self.lock();
    if (!alive || alive->stopped_) return;
    alive->checkInstallStatus();
    alive->schedule();
  });
}

void ZoomInstallDetector::checkInstallStatus() {
  const bool installed = options_.isZoomInstalled && options_.isZoomInstalled();
  if (lastEmitted_ == installed) return;
  lastEmitted_ = installed;
  options_.logger.info(std::string("Zoom desktop install status: ") + (installed ? "true" : "false"));
  options_.events->sendEvent(PlenumSdkEvent::createWithoutMeeting("zoom-desktop-install-status", {{"installed", installed}}));
}

}  // namespace plenum
