#pragma once
// ShownText: an accessible's text as the user sees it, put together from what
// the accessibility bus gives. A web page's rich input gives one U+FFFC (an
// embedded object) for each block or inline element inside it, its words
// being in that child's own text; the text shown has each U+FFFC replaced by
// its child's shown text, a block set apart from what stands before and
// after it by a line break. The caret and the selection follow into the
// child that holds them, and stay within what that child shows. A line break
// put in at a block's edge is in no selection that only starts or ends
// there, and a caret just before a block stands before it, at the end of the
// line above. Offsets count code points, as the bus does. Pure; internal to
// platform_atspi.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::native {

// What one accessible gives of its text. Offsets in code points; -1: none.
struct RawText {
  std::string text;
  long caret = -1;
  std::optional<std::pair<long, long>> selection;  // start <= end
};

// Text as shown, its caret and selection in code points of `text`.
struct ShownText {
  std::string text;
  long caret = -1;
  std::optional<std::pair<long, long>> selection;

  bool operator==(const ShownText&) const = default;
};

// The child behind one U+FFFC: its text as shown, and whether it is a block.
struct EmbeddedText {
  ShownText shown;
  bool block = false;
};

inline constexpr char32_t kEmbeddedObject = U'\uFFFC';

// `raw` with its U+FFFC characters replaced, in order, by `embedded`; one
// without an entry (nullopt, or past the end of `embedded`) stays as it is.
ShownText assembleShownText(const RawText& raw, const std::vector<std::optional<EmbeddedText>>& embedded);

// The shown text of an accessible without embedded objects.
ShownText plainShownText(RawText raw);

}  // namespace platform::native
