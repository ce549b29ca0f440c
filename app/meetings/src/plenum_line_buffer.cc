#include "quill/meetings/plenum_line_buffer.h"

#include "base/text.h"

namespace quill {

std::vector<std::string> PlenumLineBuffer::append(std::string_view bytes) {
  std::vector<std::string> lines;
  const std::size_t scanFrom = pending_.size();
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end = pending_.find('\n', scanFrom); end != std::string::npos; end = pending_.find('\n', start)) {
    std::string_view line(pending_.data() + start, end - start);
    if (isValidUtf8(line)) lines.emplace_back(line);
    start = end + 1;
  }
  pending_.erase(0, start);
  return lines;
}

bool PlenumLineBuffer::isValidUtf8(std::string_view text) { return base::text::isValidUtf8(text); }

}  // namespace quill
