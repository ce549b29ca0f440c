#include "plenum/zoom/zoom_url_finder.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/safe_file.h"
#include "plenum/utils/log_redaction.h"
#include "plenum/zoom/zoom_settings_file.h"

namespace plenum {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMebibyte = 1ull << 20;
constexpr double kSlowSeconds = 5.0;

bool isMemlogName(const std::string& name) {
  constexpr std::string_view kPrefix = "zoom_ts_memlog";
  constexpr std::string_view kSuffix = ".log";
  return name.rfind(kPrefix, 0) == 0 && name.size() >= kPrefix.size() + kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
         name.find('\n') == std::string::npos;
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string quotedList(const std::vector<fs::path>& paths) {
  std::string list = "[";
  for (const auto& path : paths) {
    if (list.size() > 1) list += ", ";
    list += "\"" + path.string() + "\"";
  }
  return list + "]";
}

}  // namespace

ZoomUrlFinder::ZoomUrlFinder(Options options) : options_(std::move(options)) {}

std::vector<fs::path> ZoomUrlFinder::logFolders() const {
  std::vector<fs::path> found;
  for (const fs::path& folder :
       {options_.home / ".zoom" / "logs", options_.home / ".var" / "app" / "us.zoom.Zoom" / ".zoom" / "logs"}) {
    std::error_code error;
    if (fs::is_directory(folder, error)) found.push_back(folder);
  }
  return found;
}

std::vector<fs::path> ZoomUrlFinder::memlogFolders() const {
  std::vector<fs::path> folders;
  for (const auto& logs : logFolders()) {
    folders.push_back(logs);
    folders.push_back(logs / "MemLog");
  }
  return folders;
}

std::vector<ZoomUrlFinder::Memlog> ZoomUrlFinder::listMemlogs() const {
  std::vector<Memlog> memlogs;
  for (const auto& folder : memlogFolders()) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.' || !isMemlogName(name)) continue;
      std::error_code statusError;
      if (fs::is_directory(it->symlink_status(statusError))) continue;
      Memlog memlog{it->path(), fs::file_time_type::min()};
      std::error_code timeError;
      const auto modified = fs::last_write_time(it->path(), timeError);
      if (!timeError) memlog.modified = modified;
      memlogs.push_back(std::move(memlog));
    }
  }
  return memlogs;
}

const ZoomUrlFinder::Memlog* ZoomUrlFinder::newestOf(const std::vector<Memlog>& memlogs) {
  const Memlog* newest = memlogs.empty() ? nullptr : &memlogs.front();
  for (const auto& memlog : memlogs) {
    if (memlog.modified > newest->modified) newest = &memlog;
  }
  return newest;
}

std::size_t ZoomUrlFinder::deleteOldZoomMemlogs() {
  const auto memlogs = listMemlogs();
  const Memlog* newest = newestOf(memlogs);
  if (!newest) return 0;
  std::size_t deleted = 0;
  for (const auto& memlog : memlogs) {
    if (memlog.path == newest->path || !(memlog.modified < newest->modified)) continue;
    std::error_code error;
    if (fs::remove(memlog.path, error)) {
      ++deleted;
    } else if (error) {
      options_.logger.error("Failed to delete " + memlog.path.filename().string() + ": " + error.message());
    }
  }
  if (deleted > 0) {
    options_.logger.info("Deleted " + std::to_string(deleted) + " old Zoom memlog(s); kept " +
                         newest->path.filename().string());
  }
  return deleted;
}

std::optional<std::string> ZoomUrlFinder::findLatestZoomMeetingUrl() {
  auto link = search();
  if (!link) return std::nullopt;
  return normalizeZoomLink(*link);
}

std::optional<std::string> ZoomUrlFinder::search() {
  const auto& logger = options_.logger;
  const auto started = options_.clock->monotonicNow();
  auto elapsed = [&] { return std::chrono::duration<double>(options_.clock->monotonicNow() - started).count(); };

  if (!available()) {
    logger.info("Zoom log folder not found (checked " +
                quotedList({options_.home / ".zoom" / "logs",
                            options_.home / ".var" / "app" / "us.zoom.Zoom" / ".zoom" / "logs"}) +
                "); meeting links are unavailable");
    return std::nullopt;
  }
  const auto memlogs = listMemlogs();
  if (elapsed() > kSlowSeconds) logger.warn("Fetching zoom memlogs took too long: " + seconds(elapsed()) + " seconds");
  if (memlogs.empty()) {
    logNoMemlogFound();
    return std::nullopt;
  }
  const Memlog* newest = newestOf(memlogs);
  const std::string name = newest->path.filename().string();
  auto text = readTail(newest->path);
  if (!text) return std::nullopt;

  const auto reading = readZoomMemlog(*text, options_.clock->now());
  if (reading.unreadableLauncher) {
    logger.error("Couldn't parse meeting ID from: " + redactUrl(*reading.unreadableLauncher));
  }
  for (const auto& stale : reading.stale) {
    logger.info("Ignoring stale Zoom URL signal=" + std::string(toString(stale.signal)) +
                " meeting_id=" + stale.meetingId + " signal_timestamp=" + stale.timestamp.value_or("unknown"));
  }
  if (!reading.chosen) {
    logger.error("No raw join pattern found in " + name);
    return std::nullopt;
  }
  const auto& chosen = *reading.chosen;
  switch (chosen.signal) {
    case ZoomLinkEvidence::Signal::oldStyleMatchingMarketplace:
      logger.info("Found matching old-style URL with password for meeting " + chosen.meetingId);
      break;
    case ZoomLinkEvidence::Signal::marketplaceLauncher:
      logger.info("No matching old-style URL found, returning new-style link for meeting " + chosen.meetingId);
      break;
    case ZoomLinkEvidence::Signal::confMn:
      logger.info("No marketplace launcher; using live conf meeting number " + chosen.meetingId);
      break;
    case ZoomLinkEvidence::Signal::rawJoin:
      logger.info("Found raw join pattern, returning URL for meeting " + chosen.meetingId);
      break;
  }
  logSignal(chosen, name);
  if (elapsed() > kSlowSeconds) logger.warn("Getting latest zoom link too long: " + seconds(elapsed()) + " seconds");
  return chosen.link;
}

std::optional<std::string> ZoomUrlFinder::readTail(const fs::path& path) const {
  const auto& logger = options_.logger;
  auto fail = [&](const std::string& message) -> std::optional<std::string> {
    logger.error("Couldn't read zoom memlog! " + message + " for " + path.string());
    return std::nullopt;
  };
  auto file = base::openUntrusted(path);
  if (!file) return fail(file.error().message);
  auto size = file->size();
  if (!size) return fail(size.error().message);
  const std::uint64_t cap = options_.tailBytes;
  const bool partial = *size > cap;
  const std::uint64_t offset = partial ? *size - cap : 0;
  if (partial) {
    logger.info("Zoom memlog " + path.filename().string() + " is " + std::to_string(*size / kMebibyte) +
                " MB; parsing last " + std::to_string(cap / kMebibyte) + " MB only");
  }
  std::string buffer(static_cast<std::size_t>(*size - offset), '\0');
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto read = file->readAt(buffer.data() + filled, buffer.size() - filled, offset + filled);
    if (!read) return fail(read.error().message);
    if (*read == 0) break;  // the file shrank meanwhile
    filled += *read;
  }
  buffer.resize(filled);
  if (partial) {
    // Start at a whole line.
    const auto newline = buffer.find('\n');
    if (newline != std::string::npos) buffer.erase(0, newline + 1);
  }
  return buffer;
}

void ZoomUrlFinder::logNoMemlogFound() const {
  const auto& logger = options_.logger;
  logger.info("No Zoom memlog found. home: " + options_.home.string() +
              " sandboxed: " + (options_.sandboxed ? "true" : "false") + " dirsChecked: " + quotedList(memlogFolders()));
  const fs::path settings = zoomSettingsFile(options_.home);
  std::error_code error;
  if (!fs::exists(settings, error)) {
    logger.info("zoomus.conf not found at " + settings.string());
    return;
  }
  std::optional<std::string> value;
  if (auto text = base::readUntrusted(settings, kZoomSettingsCap)) value = zoomSetting(*text, kZoomMemlogSwitch);
  logger.info("zoomus.conf present; " + std::string(kZoomMemlogSwitch) +
              " = " + (value ? "\"" + *value + "\"" : std::string("nil")));
}

void ZoomUrlFinder::logSignal(const ZoomLinkEvidence& evidence, const std::string& memlogName) {
  auto record = std::make_tuple(std::string(toString(evidence.signal)), evidence.meetingId, memlogName,
                                evidence.timestamp);
  {
    std::lock_guard lock(lastSignalMutex_);
    if (lastSignal_ == record) return;
    lastSignal_ = record;
  }
  options_.logger.info("Zoom URL signal selected: signal=" + std::get<0>(record) + " meeting_id=" +
                       evidence.meetingId + " memlog=" + memlogName +
                       " signal_timestamp=" + evidence.timestamp.value_or("unknown") +
                       " staleness=" + zoomUrlStaleness(evidence.timestamp, options_.clock->now()));
}

}  // namespace plenum
