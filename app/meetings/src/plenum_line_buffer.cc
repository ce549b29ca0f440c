#include "quill/meetings/plenum_line_buffer.h"

#include "base/text.h"

namespace quill {

std::vector<PlenumLineBuffer::Line> PlenumLineBuffer::append(std::string_view bytes) {
  std::vector<Line> lines;
  const std::size_t scanFrom = pending_.size();
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end = pending_.find('\n', scanFrom); end != std::string::npos; end = pending_.find('\n', start)) {
    std::string_view line(pending_.data() + start, end - start);
    if (discarding_) {
      discarding_ = false;  // the end of a line reported earlier
    } else if (line.size() > maxLineLength_) {
      lines.push_back({{}, true});
    } else if (isValidUtf8(line)) {
      lines.push_back({std::string(line)});
    }
    start = end + 1;
  }
  pending_.erase(0, start);
  if (discarding_) {
    pending_.clear();
  } else if (pending_.size() > maxLineLength_) {
    pending_.clear();
    discarding_ = true;
    lines.push_back({{}, true});
  }
  return lines;
}

bool PlenumLineBuffer::isValidUtf8(std::string_view text) { return base::text::isValidUtf8(text); }

}  // namespace quill
