#include "plenum/core/line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace plenum {

LineReader::LineReader(int fd, std::size_t maxLineLength)
    : LineReader([fd](char* into, std::size_t capacity) { return ::read(fd, into, capacity); }, maxLineLength) {}

LineReader::LineReader(Source source, std::size_t maxLineLength)
    : source_(std::move(source)), maxLineLength_(maxLineLength) {}

std::optional<LineReader::Line> LineReader::readLine() {
  while (true) {
    if (auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
      const bool wanted = !discarding_ && newline <= maxLineLength_;
      // A line ending in this read that is already too long is reported now;
      // one reported earlier ends here silently.
      const bool report = !discarding_ && !wanted;
      Line line;
      if (wanted && newline + 1 == buffer_.size()) {
        // The usual case, the line ends the buffer: handed over, not copied.
        buffer_.pop_back();
        line.text = std::move(buffer_);
        buffer_ = std::string();
      } else {
        if (wanted) line.text = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
      }
      scanned_ = 0;
      discarding_ = false;
      if (wanted) return line;
      if (report) return Line{{}, true};
      continue;
    }
    if (discarding_) {
      buffer_.clear();
    } else if (buffer_.size() > maxLineLength_) {
      buffer_.clear();
      discarding_ = true;
      scanned_ = 0;
      return Line{{}, true};
    }
    scanned_ = buffer_.size();
    if (ended_) {
      if (buffer_.empty()) return std::nullopt;
      Line rest{std::move(buffer_)};
      buffer_.clear();
      scanned_ = 0;
      return rest;
    }
    char chunk[65536];
    ssize_t n = source_(chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace plenum
