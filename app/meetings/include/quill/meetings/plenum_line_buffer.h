#pragma once
// PlenumLineBuffer: turns the bytes read from one pipe of the recorder
// process into lines. A line ends at a line feed (a carriage return stays
// part of it); a line that is not valid UTF-8 is left out; bytes after the
// last line feed wait for the next read. One per pipe; not thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace quill {

class PlenumLineBuffer {
 public:
  // Appends `bytes` and returns the whole lines now complete, in order,
  // without their line feeds.
  std::vector<std::string> append(std::string_view bytes);

  // Bytes of an unfinished line; dropped when the pipe ends.
  std::size_t pendingSize() const { return pending_.size(); }

  // Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
  static bool isValidUtf8(std::string_view text);

 private:
  std::string pending_;
};

}  // namespace quill
