#include "quill/core/cursor_marker.h"

#include <algorithm>

#include "base/text.h"
#include "quill/core/text_context.h"

namespace quill {

std::string insertCursorMarker(const std::string& text, const std::optional<std::string>& selection,
                               std::int64_t caretLocation) {
  if (selection && !selection->empty()) {
    if (const auto at = text.find(*selection); at != std::string::npos) {
      return text.substr(0, at) + kCursorMarker + text.substr(at + selection->size());
    }
  }
  using base::text::TextUnit;
  const auto characters = static_cast<std::int64_t>(base::text::graphemeCount(text));
  const auto location = static_cast<std::size_t>(std::clamp<std::int64_t>(caretLocation, 0, characters));
  const std::size_t at = base::text::convertOffset(text, location, TextUnit::grapheme, TextUnit::utf8Byte)
                             .value_or(text.size());
  return text.substr(0, at) + kCursorMarker + text.substr(at);
}

}  // namespace quill
