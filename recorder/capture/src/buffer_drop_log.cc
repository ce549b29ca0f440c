#include "plenum/capture/buffer_drop_log.h"

#include <utility>

namespace plenum {

BufferDropLog::BufferDropLog(PlenumLogger logger, std::string source, std::size_t limit)
    : logger_(std::move(logger)), source_(std::move(source)), limit_(limit) {}

void BufferDropLog::dropped() {
  if (auto occurrence = occurrences_.count("behind")) {
    logger_.error(source_ + " buffer dropped: the recorder is " + std::to_string(limit_) +
                  " buffers behind; occurrence=" + std::to_string(*occurrence));
  }
}

}  // namespace plenum
