#include "plenum/core/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plenum {

LineReader::LineReader(int fd, std::size_t maxLineLength)
    : LineReader([fd](char* into, std::size_t capacity) { return ::read(fd, into, capacity); }, maxLineLength) {}

LineReader::LineReader(Source source, std::size_t maxLineLength)
    : source_(std::move(source)), maxLineLength_(maxLineLength) {}

std::optional<LineReader::Line> LineReader::readLine() {
  while (true) {
    const char* data = buffer_.get();
    if (const void* found = end_ > scanned_ ? std::memchr(data + scanned_, '\n', end_ - scanned_) : nullptr) {
      const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      const std::size_t length = newline - begin_;
      const bool wanted = !discarding_ && length <= maxLineLength_;
      // A line ending in this read that is already too long is reported now;
      // one reported earlier ends here silently.
      const bool report = !discarding_ && !wanted;
      const std::string_view text(data + begin_, length);
      begin_ = scanned_ = newline + 1;
      discarding_ = false;
      if (wanted) return Line{text};
      if (report) return Line{{}, true};
      continue;
    }
    scanned_ = end_;
    if (discarding_) {
      begin_ = scanned_ = end_ = 0;
    } else if (end_ - begin_ > maxLineLength_) {
      begin_ = scanned_ = end_ = 0;
      discarding_ = true;
      return Line{{}, true};
    }
    if (ended_) {
      if (begin_ == end_) return std::nullopt;
      const std::string_view rest(data + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return Line{rest};
    }
    makeRoom();
    ssize_t n = source_(buffer_.get() + end_, capacity_ - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    end_ += static_cast<std::size_t>(n);
  }
}

void LineReader::makeRoom() {
  // The lines already handed out go; what is left is the start of one line.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ >= kReadSize) return;
  // Here end_ <= maxLineLength_ (a longer start was dropped), so the cap
  // still leaves a whole read's room.
  const std::size_t capacity = std::min(std::max(2 * capacity_, end_ + kReadSize), maxLineLength_ + kReadSize);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

}  // namespace plenum
