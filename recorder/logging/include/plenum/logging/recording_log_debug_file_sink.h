#pragma once
// RecordingLogDebugFileSink: while at least one recording runs, keeps a copy
// of every logged line in JSON-lines files, one series of chunks per
// recording, in the folder "plenum-recording-logs" of the private runtime
// directory (0700; files 0600, created exclusively).
//
// A chunk is closed at the first rotation tick (every 60 s, scaled by the
// test speed factor) at which it is at least one interval old and holds a
// line, as soon as it reaches 5,242,880 bytes, or when its recording ends.
// Every closed chunk that holds data is handed (path, upload key) to the
// callback of its session and left in place; empty chunks are deleted.
//
// Each line: {"unix_ms":…,"level":…,"message":…,"attributes":{…}} and "\n";
// text that is not UTF-8 is written with each ill-formed sequence as U+FFFD.
// Chunk file: <session id>-chunk-<%05d index>.jsonl. Upload key:
// recording_logs_<sanitized meeting id>_chunk_<%05d index>.jsonl.
//
// Failures are reported only to the system log (category
// "RecordingLogDebugFileSink"), never to callers or into a chunk. Thread-safe:
// callers may be on any thread; the work runs on the sink's serial queue, in
// the order the calls were made. The callback runs on that queue and must not
// wait for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/executor.h"
#include "base/os_error.h"
#include "plenum/logging/log_context.h"
#include "plenum/utils/atomic_bool.h"

namespace platform {
class SystemLog;
}

namespace plenum {

class SafeTimer;

class RecordingLogDebugFileSink : public std::enable_shared_from_this<RecordingLogDebugFileSink> {
 public:
  using EmitDebugFile = std::function<void(const std::string& filePath, const std::string& uploadKey)>;
  // Gives the folder that holds the chunk folder (the private runtime directory).
  using DirectoryProvider = std::function<base::OsResult<std::filesystem::path>()>;

  static constexpr std::uint64_t kChunkSizeLimit = 5'242'880;
  static constexpr std::string_view kFolderName = "plenum-recording-logs";

  struct Options {
    DirectoryProvider runtimeDirectory;
    // 60 s through the test speed factor when absent.
    std::optional<base::Duration> rotationInterval;
  };

  // `queue` is the sink's own serial queue ("RecordingLogDebugFileSinkQueue"),
  // `clock` gives the time of the lines and of chunk ages.
  static std::shared_ptr<RecordingLogDebugFileSink> create(std::shared_ptr<base::Executor> queue,
                                                           const base::Clock& clock,
                                                           std::shared_ptr<platform::SystemLog> systemLog,
                                                           Options options);
  ~RecordingLogDebugFileSink();

  // Opens a session for one recording later on the queue and returns its id
  // (an upper-case UUID) at once. A failed open is only logged.
  std::string startSession(const std::string& meetingId, EmitDebugFile emitDebugFile);
  // Closes the session's last chunk and forgets the session. Unknown ids are ignored.
  void endSession(const std::string& sessionId);
  // Appends one line to every open session; costs one flag read when none is open.
  void write(std::string_view level, std::string_view message, const LogAttributes& attributes);

  // Letters, marks and digits of any script, ".", "_" and "-" stay; every
  // other character becomes "_".
  static std::string sanitizedFileComponent(std::string_view text);

 private:
  struct Session;
  RecordingLogDebugFileSink(std::shared_ptr<base::Executor> queue, const base::Clock& clock,
                            std::shared_ptr<platform::SystemLog> systemLog, Options options);

  // All below run on the queue.
  bool openChunk(Session& session);
  void closeChunk(Session& session, bool isFinal);
  void disableFileWrites(Session& session, const base::OsError& error);
  void appendLine(const std::string& line);
  void rotateDueChunks();
  void ensureRotationTimer();
  void logFailure(const std::string& message) const;

  const std::shared_ptr<base::Executor> queue_;
  const base::Clock& clock_;
  const std::shared_ptr<platform::SystemLog> systemLog_;
  const DirectoryProvider runtimeDirectory_;
  const base::Duration rotationInterval_;

  AtomicBool hasActiveSessions_{false};
  std::unique_ptr<SafeTimer> timer_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace plenum
