#include "plenum/screenshare/capture_log_observer.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <sstream>

#include "base/text.h"

namespace plenum {

namespace {

using namespace std::chrono_literals;

constexpr auto kRestartDelay = 1s;
constexpr auto kHeartbeatInterval = 30s;

const std::set<std::string>& excludedShareClasses() {
  static const std::set<std::string> classes{"CAnnoCanvasWindow", "ZMShareSelectWindow", "ZPFloatVideoPListWindow",
                                             "NSLocalWindowSharingWindow", "NativeWidgetMacFramelessNSWindow"};
  return classes;
}

std::optional<std::uint32_t> hexNumber(std::string_view text) {
  if (text.rfind("0x", 0) == 0) text.remove_prefix(2);
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string lowerHex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

std::string describeSet(const std::set<std::uint32_t>& ids) {
  std::string text = "[";
  for (auto id : ids) text += (text.size() > 1 ? ", " : "") + std::to_string(id);
  return text + "]";
}

std::string answer(const std::optional<std::uint32_t>& value) {
  return value ? std::to_string(*value) : std::string("nil");
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> arguments(bool stream) {
  // Compact lines with debug and info messages, only the capture messages.
  const std::string predicate(CaptureLogPredicate);
  if (stream) return {"stream", "--info", "--debug", "--style", "compact", "--predicate", predicate};
  return {"show", "--info", "--debug", "--style", "compact", "--last", "60m", "--predicate", predicate};
}

}  // namespace

std::shared_ptr<CaptureLogObserver> CaptureLogObserver::create(const CaptureEnvironment& environment,
                                                               LogRunner runner, bool testMode) {
  return std::shared_ptr<CaptureLogObserver>(new CaptureLogObserver(environment, std::move(runner), testMode));
}

CaptureLogObserver::CaptureLogObserver(const CaptureEnvironment& environment, LogRunner runner, bool testMode)
    : environment_(environment),
      logger_(environment.logger("CaptureLogObserver")),
      runner_(std::move(runner)),
      testMode_(testMode),
      queue_(environment.queue("capture-log-observer")) {}

void CaptureLogObserver::startIfNeeded() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->start();
  });
}

bool CaptureLogObserver::degraded() const {
  std::shared_lock lock(lock_);
  return degraded_;
}

void CaptureLogObserver::start() {
  {
    std::unique_lock lock(lock_);
    if (started_) {
      lock.unlock();
      logger_.info("startIfNeeded: already started, skipping");
      return;
    }
    started_ = true;
  }
  if (testMode_) {
    logger_.info("TEST_MODE set; observer inert");
    return;
  }
  if (!runner_) {
    logger_.info("startIfNeeded: no capture log on this desktop; observer inert");
    return;
  }
  logger_.info("startIfNeeded: launching bootstrap + stream subprocesses");
  runBootstrap();
  launchStream();
}

void CaptureLogObserver::runBootstrap() {
  std::string output;
  if (!runner_(arguments(false), [&](std::string_view chunk) { output.append(chunk); })) {
    logger_.error("Failed to launch bootstrap log show");
    return;
  }
  logger_.info("Bootstrap log show terminated");
  if (!base::text::isValidUtf8(output)) {
    logger_.warn("Bootstrap returned non-utf8 data");
    return;
  }
  std::int64_t lines = 0, events = 0;
  for (auto line : nonEmptyLines(output)) {
    ++lines;
    if (auto event = CaptureLogParser::parse(line)) {
      ingest(*event);
      ++events;
    }
  }
  logger_.info("Bootstrap ingestion complete (lines=" + std::to_string(lines) + " events=" + std::to_string(events) +
               ")");
}

void CaptureLogObserver::launchStream() {
  std::int64_t lines = 0, events = 0;
  auto heartbeat = environment_.clock->monotonicNow();
  bool announced = false;
  const bool launched = runner_(arguments(true), [&](std::string_view chunk) {
    if (!announced) {
      logger_.info("log stream launched");
      announced = true;
    }
    streamChunk(chunk, lines, events, heartbeat);
  });
  if (!launched) {
    logger_.error("Failed to spawn log stream");
    std::unique_lock lock(lock_);
    degraded_ = true;
    return;
  }
  restartStream();
}

void CaptureLogObserver::streamChunk(std::string_view chunk, std::int64_t& lines, std::int64_t& events,
                                     std::chrono::steady_clock::time_point& heartbeat) {
  if (chunk.empty()) return;
  {
    std::unique_lock lock(lock_);
    restartAttempts_ = 0;  // any output renews the restart budget
  }
  // Each chunk on its own: a line cut between two chunks reaches the parser
  // as two fragments, which parse to nothing.
  if (!base::text::isValidUtf8(chunk)) return;
  for (auto line : nonEmptyLines(chunk)) {
    ++lines;
    if (auto event = CaptureLogParser::parse(line)) {
      ingest(*event);
      ++events;
    }
  }
  const auto now = environment_.clock->monotonicNow();
  if (now - heartbeat >= kHeartbeatInterval) {
    logger_.info("log stream heartbeat: total lines=" + std::to_string(lines) + " events=" + std::to_string(events));
    heartbeat = now;
  }
}

void CaptureLogObserver::restartStream() {
  int attempt = 0;
  {
    std::unique_lock lock(lock_);
    attempt = ++restartAttempts_;
    if (attempt > kMaxRestartAttempts) degraded_ = true;
  }
  if (attempt > kMaxRestartAttempts) {
    logger_.error("log stream exhausted restart budget; observer degraded");
    return;
  }
  logger_.info("log stream exited; restarting (attempt " + std::to_string(attempt) + ")");
  queue_->asyncAfter(kRestartDelay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->launchStream();
  });
}

void CaptureLogObserver::ingest(const CaptureLogEvent& event) {
  std::optional<std::string> line;
  {
    std::unique_lock lock(lock_);
    using E = CaptureLogEvent;
    if (auto* init = std::get_if<E::ReplaydWindowInit>(&event.kind)) {
      replaydFilters_[init->selfPtr] = ReplaydFilter{init->selfPtr, ReplaydFilter::Kind::window, init->windowIdHex};
      line = "ingest replayd-window-init self=" + init->selfPtr + " windowID=" + init->windowIdHex;
    } else if (auto* display = std::get_if<E::ReplaydDisplayInit>(&event.kind)) {
      replaydFilters_[display->selfPtr] =
          ReplaydFilter{display->selfPtr, ReplaydFilter::Kind::display, display->displayIdHex, display->shareAll};
      line = "ingest replayd-display-init self=" + display->selfPtr + " displayID=" + display->displayIdHex +
             " shareAll=" + (display->shareAll ? "true" : "false");
    } else if (auto* dealloc = std::get_if<E::ReplaydDealloc>(&event.kind)) {
      if (replaydFilters_.erase(dealloc->selfPtr)) line = "ingest replayd-dealloc self=" + dealloc->selfPtr;
    } else if (auto* begin = std::get_if<E::AppKitBegin>(&event.kind)) {
      appkitShares_[std::to_string(begin->pid) + "/" + begin->windowNumberHex] =
          AppKitShare{begin->pid, begin->windowNumberHex, begin->windowClass};
      line = "ingest appkit-begin pid=" + std::to_string(begin->pid) + " windowNumber=" + begin->windowNumberHex +
             " class=" + begin->windowClass;
    } else if (auto* clean = std::get_if<E::AppKitClean>(&event.kind)) {
      if (appkitShares_.erase(std::to_string(clean->pid) + "/" + clean->windowNumberHex)) {
        line = "ingest appkit-clean pid=" + std::to_string(clean->pid) + " windowNumber=" + clean->windowNumberHex;
      }
    } else if (auto* create = std::get_if<E::PowerdCreate>(&event.kind)) {
      powerdHeld_[create->assertionId] = PowerdAssertion{create->pid, create->assertionId, create->name};
      line = "ingest powerd-create pid=" + std::to_string(create->pid) + " id=" + create->assertionId + " name=\"" +
             create->name + "\"";
    } else if (auto* release = std::get_if<E::PowerdRelease>(&event.kind)) {
      if (powerdHeld_.erase(release->assertionId)) line = "ingest powerd-release id=" + release->assertionId;
    }
  }
  if (line) logger_.info(*line);
}

std::string CaptureLogObserver::stateDescription() const {
  std::string filters, shares, assertions;
  for (const auto& [key, filter] : replaydFilters_) {
    filters += (filters.empty() ? "" : ",") +
               (filter.kind == ReplaydFilter::Kind::window
                    ? "win=" + filter.hexId
                    : "dpy=" + filter.hexId + "(shareAll=" + (filter.shareAll ? "true" : "false") + ")");
  }
  for (const auto& [key, share] : appkitShares_) {
    shares += (shares.empty() ? "" : " | ") + ("pid=" + std::to_string(share.pid) + "/wNum=0x" +
                                               share.windowNumberHex + "/cls=" + share.windowClass);
  }
  for (const auto& [key, assertion] : powerdHeld_) {
    assertions += (assertions.empty() ? "" : ",") + ("pid=" + std::to_string(assertion.pid) + "/" + assertion.name);
  }
  return "replayd[" + std::to_string(replaydFilters_.size()) + "]={" + filters + "} appkit[" +
         std::to_string(appkitShares_.size()) + "]={" + shares + "} powerd[" + std::to_string(powerdHeld_.size()) +
         "]={" + assertions + "}";
}

std::optional<std::uint32_t> CaptureLogObserver::windowCandidate(const std::function<bool(std::int64_t)>& pidTest,
                                                                 const std::set<std::uint32_t>& excluding) const {
  std::set<std::string> windowFilters;
  bool partialDisplay = false;
  for (const auto& [key, filter] : replaydFilters_) {
    if (filter.kind == ReplaydFilter::Kind::window) windowFilters.insert(filter.hexId);
    if (filter.kind == ReplaydFilter::Kind::display && !filter.shareAll) partialDisplay = true;
  }
  for (const auto& [key, share] : appkitShares_) {
    if (!pidTest(share.pid)) continue;
    if (excludedShareClasses().count(share.windowClass) ||
        share.windowClass.rfind("NSThemeWidgetSharedWindow", 0) == 0) {
      continue;
    }
    auto number = hexNumber(share.windowNumberHex);
    if (!number || excluding.count(*number)) continue;
    if (windowFilters.count("0x" + base::text::asciiLower(share.windowNumberHex)) || partialDisplay) return number;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CaptureLogObserver::aliveWindowFilter(std::int64_t forPid,
                                                                   const std::set<std::uint32_t>& excluding) {
  std::shared_lock lock(lock_);
  auto result = windowCandidate([&](std::int64_t pid) { return pid == forPid; }, excluding);
  logger_.info("aliveWindowFilter(forPid:" + std::to_string(forPid) + ", excl=" + describeSet(excluding) +
               ") \u2192 " + answer(result) + " :: " + stateDescription());
  return result;
}

std::optional<std::uint32_t> CaptureLogObserver::aliveSharedWindow(std::int64_t excludingPid,
                                                                   const std::set<std::uint32_t>& excluding) {
  std::shared_lock lock(lock_);
  auto result = windowCandidate([&](std::int64_t pid) { return pid != excludingPid; }, excluding);
  logger_.info("aliveSharedWindow(excludingPid:" + std::to_string(excludingPid) + ", excl=" + describeSet(excluding) +
               ") \u2192 " + answer(result) + " :: " + stateDescription());
  return result;
}

std::int64_t CaptureLogObserver::aliveWindowFilterCount(std::uint32_t windowId) {
  std::shared_lock lock(lock_);
  const std::string wanted = lowerHex(windowId);
  std::int64_t count = 0;
  for (const auto& [key, filter] : replaydFilters_) {
    if (filter.kind == ReplaydFilter::Kind::window && base::text::asciiLower(filter.hexId) == wanted) ++count;
  }
  logger_.info("aliveWindowFilterCount(windowId:" + std::to_string(windowId) + ") \u2192 " + std::to_string(count) +
               " :: " + stateDescription());
  return count;
}

std::optional<std::uint32_t> CaptureLogObserver::aliveSharedDisplay() {
  std::shared_lock lock(lock_);
  std::optional<std::uint32_t> result;
  for (const auto& [key, filter] : replaydFilters_) {
    if (filter.kind != ReplaydFilter::Kind::display || !filter.shareAll) continue;
    if ((result = hexNumber(filter.hexId))) break;
  }
  logger_.info("aliveSharedDisplay() \u2192 " + answer(result) + " :: " + stateDescription());
  return result;
}

bool CaptureLogObserver::tabShareActive(std::int64_t forPid, const std::set<std::uint32_t>&) {
  std::shared_lock lock(lock_);
  return std::any_of(powerdHeld_.begin(), powerdHeld_.end(), [&](const auto& entry) {
    return entry.second.pid == forPid && (entry.second.name == "Capturing" || entry.second.name == "screen capture");
  });
}

}  // namespace plenum
