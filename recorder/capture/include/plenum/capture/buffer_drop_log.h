#pragma once
// BufferDropLog: the error line for a captured buffer that a full hand-off
// (BoundedHandoff) refused, one form for every capture path:
// "<source> buffer dropped: the recorder is <limit> buffers behind;
// occurrence=<n>". Lines are written for the occurrences OccurrenceLog
// picks (the first five, then every power of two), so a consumer that stays
// behind cannot flood the log. Thread-safe: called on the capture thread.

#include <cstddef>
#include <string>

#include "plenum/capture/occurrence_log.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

class BufferDropLog {
 public:
  // `source` names the stream whose buffers are dropped ("MicAudioStream");
  // `limit` is the hand-off's bound.
  BufferDropLog(PlenumLogger logger, std::string source, std::size_t limit);

  // Counts one dropped buffer and writes its line when that one is due.
  void dropped();

 private:
  const PlenumLogger logger_;
  const std::string source_;
  const std::size_t limit_;
  OccurrenceLog occurrences_;
};

}  // namespace plenum
