#include "shown_text.h"

#include <algorithm>

#include "base/text.h"

namespace platform::native {

ShownText plainShownText(RawText raw) { return {std::move(raw.text), raw.caret, raw.selection}; }

ShownText assembleShownText(const RawText& raw, const std::vector<std::optional<EmbeddedText>>& embedded) {
  ShownText shown;
  long length = 0;  // of shown.text, in code points
  // For each raw offset: where it stands in the shown text, and, at an
  // embedded object that was replaced, that object's text.
  std::vector<long> shownAt;
  std::vector<const EmbeddedText*> objectAt;
  std::size_t nextEmbedded = 0;
  bool afterBlock = false;
  auto lineBreak = [&] {
    shown.text += '\n';
    ++length;
  };
  for (std::size_t i = 0; i < raw.text.size();) {
    const std::size_t size = std::max<std::size_t>(base::text::utf8SequenceLength(raw.text, i), 1);
    const auto character = base::text::codePointAt(raw.text, i);
    const EmbeddedText* object = nullptr;
    if (character == kEmbeddedObject) {
      if (nextEmbedded < embedded.size() && embedded[nextEmbedded]) object = &*embedded[nextEmbedded];
      ++nextEmbedded;
    }
    const bool block = object && object->block;
    if (!shown.text.empty() && (afterBlock || block)) lineBreak();
    shownAt.push_back(length);
    objectAt.push_back(object);
    if (object) {
      shown.text += object->shown.text;
      length += static_cast<long>(base::text::length(object->shown.text, base::text::TextUnit::codePoint));
    } else {
      shown.text.append(raw.text, i, size);
      ++length;
    }
    afterBlock = block;
    i += size;
  }
  shownAt.push_back(length);
  objectAt.push_back(nullptr);

  const long rawLength = static_cast<long>(shownAt.size()) - 1;
  auto clamp = [&](long offset) { return std::min(std::max(offset, 0L), rawLength); };
  // A position at an embedded object is inside it where the object tells
  // its own; otherwise at its start.
  auto into = [&](long offset, auto inner) {
    const EmbeddedText* object = objectAt[static_cast<std::size_t>(offset)];
    if (object) {
      if (auto position = inner(object->shown)) return shownAt[static_cast<std::size_t>(offset)] + *position;
    }
    return shownAt[static_cast<std::size_t>(offset)];
  };
  if (raw.caret >= 0) {
    shown.caret = into(clamp(raw.caret), [](const ShownText& inner) -> std::optional<long> {
      if (inner.caret < 0) return std::nullopt;
      return inner.caret;
    });
  }
  if (raw.selection) {
    const long start = into(clamp(raw.selection->first), [](const ShownText& inner) -> std::optional<long> {
      if (!inner.selection) return std::nullopt;
      return inner.selection->first;
    });
    // A selection that ends inside an object covers that object's U+FFFC.
    long end = shownAt[static_cast<std::size_t>(clamp(raw.selection->second))];
    if (const long last = clamp(raw.selection->second) - 1; last >= 0) {
      if (const EmbeddedText* object = objectAt[static_cast<std::size_t>(last)]) {
        end = shownAt[static_cast<std::size_t>(last)] +
              (object->shown.selection
                   ? object->shown.selection->second
                   : static_cast<long>(base::text::length(object->shown.text, base::text::TextUnit::codePoint)));
      }
    }
    shown.selection = std::pair{start, std::max(start, end)};
  }
  return shown;
}

}  // namespace platform::native
