#include "plenum/logging/diagnostic_event_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/runtime_dir.h"

namespace plenum {
namespace {

constexpr const char* kLogName = "plenum_diagnostic.jsonl";
constexpr const char* kDeltaFolder = "plenum_diagnostic_deltas";

// Writes all of `data` at `offset`; a retry after a failure writes the same
// bytes at the same place, so a partial write leaves no torn line behind.
base::OsStatus writeAt(const base::File& file, std::string_view data, std::uint64_t offset) {
  while (!data.empty()) {
    const ssize_t written = ::pwrite(file.fd(), data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return base::failure(base::OsError::fromErrno(errno, "write", file.path().string()));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

base::OsResult<std::string> readRange(const std::filesystem::path& path, std::uint64_t from, std::uint64_t to) {
  auto file = base::openUntrusted(path);
  if (!file) return base::failure(file.error());
  std::string bytes(to - from, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto read = file->readAt(bytes.data() + done, bytes.size() - done, from + done);
    if (!read) return base::failure(read.error());
    if (*read == 0) return base::failure(base::OsError::refused(EIO, path.string(), "the log is shorter than written"));
    done += *read;
  }
  return bytes;
}

}  // namespace

std::shared_ptr<DiagnosticEventLogger> DiagnosticEventLogger::create(Dependencies dependencies) {
  auto logger = std::shared_ptr<DiagnosticEventLogger>(new DiagnosticEventLogger(std::move(dependencies)));
  // Each run starts a fresh log; a link of that name is replaced, never followed.
  auto file = base::createFresh(logger->logPath_);
  if (!file) {
    logger->logger_.error("DiagnosticEventLogger: failed to open file handles at " + logger->logPath_.string());
    return nullptr;
  }
  logger->log_ = std::move(*file);
  logger->timer_ =
      std::make_unique<SafeTimer>(*logger->deps_.timerQueue, logger->deps_.logContext->clock(), logger->deps_.interval);
  logger->timer_->setEventHandler([weak = std::weak_ptr(logger)] {
    if (auto self = weak.lock()) self->flush();
  });
  return logger;
}

DiagnosticEventLogger::DiagnosticEventLogger(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      logger_(deps_.logContext, std::string(kPlenumSubsystem), "DiagnosticEventLogger"),
      logPath_(deps_.folder / kLogName) {}

DiagnosticEventLogger::~DiagnosticEventLogger() { shutdown(); }

void DiagnosticEventLogger::start() {
  if (timer_) timer_->resume();
}

void DiagnosticEventLogger::stop() { shutdown(); }

void DiagnosticEventLogger::shutdown() {
  if (timer_) timer_->cancel();
}

void DiagnosticEventLogger::setUploader(const void* owner, Uploader uploader) {
  deps_.queue->async([weak = weak_from_this(), owner, uploader = std::move(uploader)]() mutable {
    if (auto self = weak.lock()) {
      self->uploader_ = std::move(uploader);
      self->uploaderOwner_ = owner;
    }
  });
}

void DiagnosticEventLogger::clearUploader(const void* owner) {
  deps_.queue->async([weak = weak_from_this(), owner] {
    auto self = weak.lock();
    if (!self || !self->uploaderOwner_ || self->uploaderOwner_ != owner) return;
    self->uploader_ = nullptr;
    self->uploaderOwner_ = nullptr;
  });
}

std::int64_t DiagnosticEventLogger::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deps_.logContext->clock().now().time_since_epoch())
      .count();
}

void DiagnosticEventLogger::teamsLinkFound(const std::string& url) {
  log({{"type", "teams_link_found"}, {"unix_ms", nowMs()}, {"url", url}});
}

void DiagnosticEventLogger::teamsLinkNotFound() { log({{"type", "teams_link_not_found"}, {"unix_ms", nowMs()}}); }

void DiagnosticEventLogger::log(const nlohmann::json& event) {
  if (!event.is_object()) return;
  std::string line;
  try {
    line = event.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // text that is not UTF-8
  }
  // Slashes are written escaped ("\/"), as the readers of these lines expect.
  // In compact JSON a slash can only stand inside a string.
  std::string escaped;
  escaped.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  escaped += '\n';
  deps_.queue->async([weak = weak_from_this(), escaped = std::move(escaped)]() mutable {
    if (auto self = weak.lock()) self->append(std::move(escaped));
  });
}

void DiagnosticEventLogger::append(std::string line) {
  pending_ += line;
  writePending();
}

bool DiagnosticEventLogger::writePending() {
  if (pending_.empty()) return true;
  auto written = writeAt(log_, pending_, logSize_);
  if (!written) {
    logger_.warn("DiagnosticEventLogger: keeping " + std::to_string(pending_.size()) +
                 " bytes of events for a later write: " + written.error().message);
    return false;
  }
  logSize_ += pending_.size();
  pending_.clear();
  compactIfFull();
  return true;
}

void DiagnosticEventLogger::flush() {
  deps_.queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->handOver();
  });
}

void DiagnosticEventLogger::handOver() {
  if (!uploader_) return;
  writePending();
  if (logSize_ == lastFlushedOffset_) return;
  auto bytes = readRange(logPath_, lastFlushedOffset_, logSize_);
  const auto folder = deps_.folder / kDeltaFolder;
  const std::int64_t ms = nowMs();
  const auto delta = folder / ("plenum_diagnostic_delta_" + std::to_string(ms) + "_" + std::to_string(++deltaCount_) +
                               ".jsonl");
  base::OsStatus written = bytes ? base::OsStatus() : base::OsStatus(base::failure(bytes.error()));
  if (written) written = base::ensurePrivateDirectory(folder);
  if (written) {
    auto file = base::createExclusive(delta);
    written = file ? file->write(*bytes) : base::OsStatus(base::failure(file.error()));
    if (written) written = file->close();
  }
  if (!written) {
    // Nothing moves: the same lines come with the next hand-over.
    std::error_code ignored;
    std::filesystem::remove(delta, ignored);
    logger_.warn("DiagnosticEventLogger: hand-over postponed: " + written.error().message);
    return;
  }
  lastFlushedOffset_ = logSize_;
  uploader_(delta.string(), "diagnostic_events_" + std::to_string(ms) + ".jsonl");
}

void DiagnosticEventLogger::compactIfFull() {
  if (logSize_ < deps_.sizeCap) return;
  auto unflushed = readRange(logPath_, lastFlushedOffset_, logSize_);
  if (!unflushed) {
    logger_.warn("DiagnosticEventLogger: cannot compact the log: " + unflushed.error().message);
    return;
  }
  std::string kept = std::move(*unflushed);
  const std::size_t limit = deps_.sizeCap / 2;
  if (kept.size() > limit) {
    // Whole lines only: the oldest go.
    std::size_t cut = kept.find('\n', kept.size() - limit);
    cut = cut == std::string::npos ? kept.size() : cut + 1;
    logger_.warn("DiagnosticEventLogger: dropped " + std::to_string(cut) +
                 " bytes of the oldest events not yet handed over (log size cap)");
    kept.erase(0, cut);
  }
  // The old log stays whole until the compacted one replaces it.
  auto replaced = base::replaceAtomically(logPath_, kept);
  const int fd = replaced ? ::open(logPath_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) {
    logger_.warn("DiagnosticEventLogger: cannot compact the log at " + logPath_.string());
    return;
  }
  log_ = base::File(fd, logPath_);
  logSize_ = kept.size();
  lastFlushedOffset_ = 0;
}

}  // namespace plenum
