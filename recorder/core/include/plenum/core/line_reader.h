#pragma once
// LineReader: reads text lines from a file descriptor (standard input of the
// recorder), or from any other source of bytes. A line may be at most
// maxLineLength bytes long: a longer one is reported once, as soon as it
// passes the limit, and the rest of it, up to and including its "\n", is read
// and dropped, so the reader never holds much more than the limit. Lines are
// handed out in place, without a copy: reads go straight into one buffer that
// grows to hold the longest line seen (at most maxLineLength plus one read)
// and is kept for the lines after it. Not thread-safe; one reader per
// descriptor.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace plenum {

class LineReader {
 public:
  // Far above any command the host sends (the largest, "init" and
  // "startRecording", are a few kilobytes).
  static constexpr std::size_t kMaxLineLength = 1024 * 1024;

  // Reads at most `capacity` bytes into `into`; returns their number, 0 at
  // end of input, or -1 with errno set.
  using Source = std::function<ssize_t(char* into, std::size_t capacity)>;

  struct Line {
    // Without its "\n"; empty when tooLong. Valid until the next readLine().
    std::string_view text;
    bool tooLong = false;  // longer than maxLineLength; its bytes are dropped
  };

  explicit LineReader(int fd, std::size_t maxLineLength = kMaxLineLength);
  LineReader(Source source, std::size_t maxLineLength);

  // The next line; at end of input the unterminated rest, if any (and not
  // too long), then nothing. A read error counts as end of input.
  std::optional<Line> readLine();

  std::size_t maxLineLength() const { return maxLineLength_; }

 private:
  // The room a read is offered at least (a line may arrive in many).
  static constexpr std::size_t kReadSize = 65536;

  // Moves the unread rest to the front and makes room for a read.
  void makeRoom();

  Source source_;
  std::size_t maxLineLength_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // the first byte not handed out yet
  std::size_t scanned_ = 0;  // bytes from begin_ up to here hold no newline
  std::size_t end_ = 0;      // the end of the bytes read
  bool discarding_ = false;  // inside a line already reported as too long
  bool ended_ = false;
};

}  // namespace plenum
