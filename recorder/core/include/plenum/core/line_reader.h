#pragma once
// LineReader: reads text lines from a file descriptor (standard input of the
// recorder). Not thread-safe; one reader per descriptor.

#include <optional>
#include <string>

namespace plenum {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its "\n"; at end of input the unterminated rest,
  // if any, then nothing. A read error counts as end of input.
  std::optional<std::string> readLine();

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no newline
  bool ended_ = false;
};

}  // namespace plenum
