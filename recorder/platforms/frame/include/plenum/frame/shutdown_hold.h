#pragma once
// ShutdownHold: keeps a stopped in-meeting recorder alive until it reports
// that it is done, but not for ever. A detector hands each recorder it stops
// to its hold, keyed by the recording's token (never by the meeting id: one
// meeting may be recorded twice, and a second recording must not drop the
// first one's hold). The recorder's done report releases it ("done"); a
// one-shot timer releases it after the time-out ("timeout"), and then the
// hold sends "recording-ended" through the recording's latch, so the host
// hears of the end once even when the core library never reports done.
//
// The table and the timers live on the hold's own serial queue (by custom
// "<platform>-shutdown-hold"). hold() and shutdown() wait for the queue (or
// run inline on it); releaseAsync() only queues. shutdown() (also run by the
// destructor) releases every held recorder as a time-out and takes no more:
// a recorder held afterwards is released at once, the same way.
//
// Released recorders are dropped on the hold's queue, so their destruction
// (capture and bridge teardown) runs there. Thread-safe.

#include <map>
#include <memory>
#include <string>

#include "base/executor.h"
#include "plenum/frame/detector_strand.h"
#include "plenum/frame/recording_ended_latch.h"
#include "plenum/frame/recording_token.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class ShutdownHold : public std::enable_shared_from_this<ShutdownHold> {
 public:
  struct Options {
    std::shared_ptr<base::Executor> queue;
    // Already scaled by the test speed factor (or the test-mode value).
    base::Duration timeout{};
    PlenumLogger logger;
    // "Holding <recorderWord> <id> <holdingWords>" and "Releasing held
    // <recorderWord> <id> after <reason>".
    std::string holdingWords = "until done callback or timeout";
    std::string recorderWord = "recorder";
  };

  struct Held {
    std::string meetingId;  // for the log lines
    std::shared_ptr<void> recorder;
    std::shared_ptr<RecordingEndedLatch> latch;
  };

  static std::shared_ptr<ShutdownHold> create(Options options);
  // The time-out of a detector's hold: 300 s scaled by the test speed
  // factor, 1 s in test mode.
  static base::Duration standardTimeout();
  ~ShutdownHold();
  ShutdownHold(const ShutdownHold&) = delete;
  ShutdownHold& operator=(const ShutdownHold&) = delete;

  // Keeps the recorder until releaseAsync(token, "done") or the time-out.
  void hold(RecordingToken token, Held held);
  // Releases the token's recorder, if it is still held; nothing otherwise.
  void releaseAsync(RecordingToken token, std::string reason);
  void shutdown();

  std::size_t heldCount() const;

 private:
  explicit ShutdownHold(Options options);
  void release(RecordingToken token, const std::string& reason);

  struct Entry {
    Held held;
    base::TaskHandle timer;
  };

  Options options_;
  DetectorStrand queue_;
  // On the queue only.
  std::map<RecordingToken, Entry> held_;
  bool closed_ = false;
};

}  // namespace plenum
