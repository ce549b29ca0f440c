#include "plenum/logging/recording_log_debug_file_sink.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/runtime_dir.h"
#include "base/safe_file.h"
#include "base/text.h"
#include "base/uuid.h"
#include "platform/system_log.h"
#include "plenum/logging/safe_timer.h"
#include "plenum/utils/format.h"
#include "plenum/utils/test_hooks.h"

namespace plenum {

struct RecordingLogDebugFileSink::Session {
  std::string id;
  std::string meetingId;
  EmitDebugFile emitDebugFile;
  std::uint64_t chunkIndex = 0;
  std::uint64_t bytesInChunk = 0;
  base::MonotonicTime chunkStartedAt{};
  std::optional<base::File> file;  // the open chunk; absent while none is open
  bool fileLoggingDisabled = false;
};

namespace {

std::string chunkNumber(std::uint64_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%05llu", static_cast<unsigned long long>(index));
  return buffer;
}

}  // namespace

std::shared_ptr<RecordingLogDebugFileSink> RecordingLogDebugFileSink::create(
    std::shared_ptr<base::Executor> queue, const base::Clock& clock,
    std::shared_ptr<platform::SystemLog> systemLog, Options options) {
  return std::shared_ptr<RecordingLogDebugFileSink>(
      new RecordingLogDebugFileSink(std::move(queue), clock, std::move(systemLog), std::move(options)));
}

RecordingLogDebugFileSink::RecordingLogDebugFileSink(std::shared_ptr<base::Executor> queue,
                                                     const base::Clock& clock,
                                                     std::shared_ptr<platform::SystemLog> systemLog,
                                                     Options options)
    : queue_(std::move(queue)),
      clock_(clock),
      systemLog_(std::move(systemLog)),
      runtimeDirectory_(std::move(options.runtimeDirectory)),
      rotationInterval_(options.rotationInterval.value_or(
          applyTestSpeedModifier(std::chrono::nanoseconds(std::chrono::seconds(60))))) {}

RecordingLogDebugFileSink::~RecordingLogDebugFileSink() = default;

std::string RecordingLogDebugFileSink::sanitizedFileComponent(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool keep = c >= 0 && (c == '.' || c == '_' || c == '-' ||
                                 (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
    if (keep) {
      result.append(text.substr(start, i - start));
    } else {
      result.push_back('_');
    }
  }
  return result;
}

void RecordingLogDebugFileSink::logFailure(const std::string& message) const {
  if (systemLog_) {
    systemLog_->write(platform::LogLevel::error, "PlenumSdk", "RecordingLogDebugFileSink", message);
  }
}

std::string RecordingLogDebugFileSink::startSession(const std::string& meetingId,
                                                    EmitDebugFile emitDebugFile) {
  std::string id = base::Uuid::random().toString();
  // Raised before the block is queued, so lines logged right after this call
  // are queued behind the session's creation and land in its first chunk.
  hasActiveSessions_.setValue(true);
  queue_->async([weak = weak_from_this(), id, meetingId, emit = std::move(emitDebugFile)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    auto session = std::make_shared<Session>();
    session->id = id;
    session->meetingId = meetingId;
    session->emitDebugFile = std::move(emit);
    session->chunkStartedAt = self->clock_.monotonicNow();
    if (self->openChunk(*session)) {
      self->sessions_[id] = std::move(session);
      self->hasActiveSessions_.setValue(true);
      self->ensureRotationTimer();
    } else if (self->sessions_.empty()) {
      self->hasActiveSessions_.setValue(false);
    }
  });
  return id;
}

void RecordingLogDebugFileSink::endSession(const std::string& sessionId) {
  queue_->async([weak = weak_from_this(), sessionId] {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->sessions_.find(sessionId);
    if (it == self->sessions_.end()) return;
    auto session = std::move(it->second);
    self->sessions_.erase(it);
    self->closeChunk(*session, /*isFinal=*/true);
    if (self->sessions_.empty()) {
      self->hasActiveSessions_.setValue(false);
      self->timer_.reset();  // cancels it
    }
  });
}

void RecordingLogDebugFileSink::write(std::string_view level, std::string_view message,
                                      const LogAttributes& attributes) {
  if (!hasActiveSessions_.value()) return;
  queue_->async([weak = weak_from_this(), level = std::string(level), message = std::string(message),
                 attributes] {
    auto self = weak.lock();
    if (!self || self->sessions_.empty()) return;
    // Process names and window titles can hold bytes that are not UTF-8:
    // the line is kept, each ill-formed sequence written as U+FFFD.
    nlohmann::ordered_json decoded = nlohmann::ordered_json::object();
    for (const auto& [key, value] : attributes) decoded[base::text::decodeUtf8(key)] = base::text::decodeUtf8(value);
    nlohmann::ordered_json line;
    line["unix_ms"] = currentTimestampMillis(self->clock_.now());
    line["level"] = base::text::decodeUtf8(level);
    line["message"] = base::text::decodeUtf8(message);
    line["attributes"] = std::move(decoded);
    std::string encoded;
    try {
      encoded = line.dump();
    } catch (const nlohmann::json::exception& error) {
      self->logFailure(std::string("failed to encode recording log line: ") + error.what());
      return;
    }
    encoded.push_back('\n');
    self->appendLine(encoded);
  });
}

void RecordingLogDebugFileSink::appendLine(const std::string& line) {
  for (auto& [id, session] : sessions_) {
    if (session->fileLoggingDisabled || !session->file) continue;
    if (auto written = session->file->write(line); !written) {
      disableFileWrites(*session, written.error());
      continue;
    }
    session->bytesInChunk += line.size();
    if (session->bytesInChunk >= kChunkSizeLimit) {
      closeChunk(*session, /*isFinal=*/false);
      openChunk(*session);
    }
  }
}

bool RecordingLogDebugFileSink::openChunk(Session& session) {
  auto runtime = runtimeDirectory_ ? runtimeDirectory_()
                                   : base::OsResult<std::filesystem::path>(base::failure(
                                         base::OsError::refused(ENOENT, "", "no runtime directory")));
  if (!runtime) {
    logFailure("failed to create recording log directory: " + runtime.error().message);
    return false;
  }
  const std::filesystem::path folder = runtime.value() / std::string(kFolderName);
  if (auto made = base::ensurePrivateDirectory(folder); !made) {
    logFailure("failed to create recording log directory: " + made.error().message);
    return false;
  }
  const std::filesystem::path path =
      folder / (sanitizedFileComponent(session.id) + "-chunk-" + chunkNumber(session.chunkIndex) + ".jsonl");
  // A leftover of the same name (an earlier failed attempt) is replaced.
  auto file = base::createFresh(path, 0600);
  if (!file) {
    logFailure("failed to open recording log file: " + path.string());
    return false;
  }
  session.file = std::move(file.value());
  session.fileLoggingDisabled = false;
  session.bytesInChunk = 0;
  session.chunkStartedAt = clock_.monotonicNow();
  return true;
}

void RecordingLogDebugFileSink::closeChunk(Session& session, bool isFinal) {
  if (!session.file) return;
  const std::filesystem::path path = session.file->path();
  auto closed = session.file->close();
  session.file.reset();
  std::error_code ignored;
  if (!closed) {
    logFailure("failed to close recording log file " + path.string() + ": " + closed.error().message);
    std::filesystem::remove(path, ignored);
    session.fileLoggingDisabled = true;
    session.bytesInChunk = 0;
    return;
  }
  if (session.bytesInChunk > 0) {
    if (session.emitDebugFile) {
      session.emitDebugFile(path.string(), "recording_logs_" + sanitizedFileComponent(session.meetingId) +
                                               "_chunk_" + chunkNumber(session.chunkIndex) + ".jsonl");
    }
  } else {
    std::filesystem::remove(path, ignored);
  }
  if (!isFinal) ++session.chunkIndex;
}

void RecordingLogDebugFileSink::disableFileWrites(Session& session, const base::OsError& error) {
  session.fileLoggingDisabled = true;
  if (error.isDiskFull()) {
    logFailure("disabling recording log debug file writes after disk-full exception: " + error.message);
  } else {
    logFailure("disabling recording log debug file writes after file handle exception: " + error.message);
  }
  if (session.file) {
    const std::filesystem::path path = session.file->path();
    (void)session.file->close();
    session.file.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  session.bytesInChunk = 0;
}

void RecordingLogDebugFileSink::rotateDueChunks() {
  const auto now = clock_.monotonicNow();
  for (auto& [id, session] : sessions_) {
    if (session->bytesInChunk < 1) continue;
    if (now - session->chunkStartedAt >= rotationInterval_) {
      closeChunk(*session, /*isFinal=*/false);
      openChunk(*session);
    }
  }
}

void RecordingLogDebugFileSink::ensureRotationTimer() {
  if (timer_) return;
  timer_ = std::make_unique<SafeTimer>(*queue_, clock_, rotationInterval_);
  timer_->setEventHandler([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->rotateDueChunks();
  });
  timer_->resume();
}

}  // namespace plenum
