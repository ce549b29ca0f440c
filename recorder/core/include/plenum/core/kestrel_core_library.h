#pragma once
// KestrelCoreLibrary: the process-wide side of the core recording library.
// boot() registers the library's log function (lines go to the log through
// the "KestrelBridge" logger, routed by their JSON level) and its event
// function (each event, whose payload must be a JSON object, reaches the
// attached sink as an event without meeting), then boots the library.
//
// The library's shutdowns run on threads this class owns; the process joins
// them before it exits (joinShutdownThreads). Thread-safe. One per process:
// the library's functions carry no context, so the routing state is shared.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "plenum/core/core_library.h"

namespace plenum {

class LogContext;

class KestrelCoreLibrary final : public CoreLibrary {
 public:
  explicit KestrelCoreLibrary(std::shared_ptr<LogContext> logContext);

  bool boot(const std::string& apiUrl, EventSink* sink) override;
  void detach(EventSink* sink) override;

  // The longest a shutdown of the library may take to finish a recording's
  // files by the library's own bounds: it gives each file 20 s to close,
  // one after another, and a recording has up to three (audio, mixed video,
  // screen share). Recordings shut down side by side, each on its thread.
  static constexpr std::chrono::seconds kFileCloseBound{20};
  static constexpr int kMostFilesPerRecording = 3;
  static constexpr std::chrono::seconds kFinishingBound = kFileCloseBound * kMostFilesPerRecording;

  // Runs `work` on a new thread owned by the process; finished threads are
  // joined as new ones start.
  static void runShutdownThread(std::function<void()> work);
  // Joins every shutdown thread started so far (process exit, tests), after
  // waiting for the pending ones to start.
  static void joinShutdownThreads();

  // A shutdown decided on before its thread can start (its owner first
  // closes its own entry points): from its creation until start() or its
  // end, joinShutdownThreads waits for it, so a shutdown decided on one
  // thread is never missed by a join on another.
  class PendingShutdown {
   public:
    PendingShutdown();
    ~PendingShutdown();
    PendingShutdown(const PendingShutdown&) = delete;
    PendingShutdown& operator=(const PendingShutdown&) = delete;
    // runShutdownThread(work); once.
    void start(std::function<void()> work);

   private:
    bool pending_ = true;
  };

 private:
  std::shared_ptr<LogContext> logContext_;
};

}  // namespace plenum
