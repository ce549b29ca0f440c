#pragma once
// PlenumLineBuffer: turns the bytes read from one pipe of the recorder
// process into lines. A line ends at a line feed (a carriage return stays
// part of it); a line that is not valid UTF-8 is left out; bytes after the
// last line feed wait for the next read. A line may be at most
// maxLineLength bytes long: a longer one is reported once, as soon as it
// passes the limit, and the rest of it, up to and including its line feed,
// is dropped, so the buffer never holds much more than the limit plus one
// read. One per pipe; not thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class PlenumLineBuffer {
 public:
  // The recorder's own bound on a command line; its replies and events are
  // a few kilobytes.
  static constexpr std::size_t kMaxLineLength = 1024 * 1024;

  struct Line {
    std::string text;      // without its line feed; empty when tooLong
    bool tooLong = false;  // longer than maxLineLength; its bytes are dropped
    bool operator==(const Line&) const = default;
  };

  explicit PlenumLineBuffer(std::size_t maxLineLength = kMaxLineLength) : maxLineLength_(maxLineLength) {}

  // Appends `bytes` and returns the lines now complete (and the over-long
  // ones, once each), in order.
  std::vector<Line> append(std::string_view bytes);

  // Bytes of an unfinished line; dropped when the pipe ends.
  std::size_t pendingSize() const { return pending_.size(); }

  std::size_t maxLineLength() const { return maxLineLength_; }

  // Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
  static bool isValidUtf8(std::string_view text);

 private:
  std::size_t maxLineLength_;
  std::string pending_;
  bool discarding_ = false;  // inside a line already reported as too long
};

}  // namespace quill
