#pragma once
// TextContext: what the user was typing into when a context was read.

#include <optional>
#include <string>

namespace quill {

struct TextContext {
  // A text input had the focus when the context was read.
  bool hasTextFocus = false;
  // The focused element's text ("AXValue"); absent when it has none.
  std::optional<std::string> text;
  // The selection ("AXSelectedText", or what a copy command took).
  std::optional<std::string> selectedText;
  // The element offers rich text ("AXRTFForRange" among its attributes).
  bool supportsRichText = false;

  bool operator==(const TextContext&) const = default;
};

// The caret marker written into the text sent with a dictation.
inline constexpr const char* kCursorMarker = "[_CURSOR_]";

}  // namespace quill
