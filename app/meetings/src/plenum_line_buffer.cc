#include "quill/meetings/plenum_line_buffer.h"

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

bool PlenumLineBuffer::isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (n - i < length) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace quill
