#pragma once
// Writes the caret marker "[_CURSOR_]" into the focused field's text, so the
// server knows where the dictation goes.

#include <cstdint>
#include <optional>
#include <string>

namespace quill {

// The first occurrence of a non-empty `selection` in `text` is replaced by the
// marker; otherwise the marker goes after the first `caretLocation`
// user-perceived characters (a negative location counts as 0, one past the
// end as the end).
std::string insertCursorMarker(const std::string& text, const std::optional<std::string>& selection,
                               std::int64_t caretLocation);

}  // namespace quill
