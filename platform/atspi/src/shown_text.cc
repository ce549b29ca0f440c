#include "shown_text.h"

#include <algorithm>

#include "base/text.h"

namespace platform::native {

namespace {

// What one character of the raw text shows: where that starts and ends in
// the shown text, and the object it stands for where one was expanded.
struct Piece {
  long start = 0;
  long end = 0;
  const EmbeddedText* object = nullptr;

  bool block() const { return object && object->block; }
  // A position the object tells, inside what it shows.
  long inside(long position) const { return start + std::clamp(position, 0L, end - start); }
};

// Where raw offsets stand in the shown text. A line break put in at a
// block's edge lies between two pieces: the end of a selection stops before
// it, the start of one begins after it, and a caret stands on the side of
// the character it is at (before a block, it ends the line before).
class ShownOffsets {
 public:
  ShownOffsets(const std::vector<Piece>& pieces, long length)
      : pieces_(pieces), count_(static_cast<long>(pieces.size())), length_(length) {}

  // The caret at raw offset `raw`: inside the object there where it tells one.
  long caret(long raw) const {
    raw = clamp(raw);
    if (raw < count_ && at(raw).object && at(raw).object->shown.caret >= 0)
      return at(raw).inside(at(raw).object->shown.caret);
    return between(raw);
  }

  std::pair<long, long> selection(std::pair<long, long> raw) const {
    const long first = clamp(raw.first), last = clamp(raw.second);
    if (first >= last) return {between(first), between(first)};
    long start = startAt(first), end = endBefore(last);
    if (const EmbeddedText* object = at(first).object; object && object->shown.selection)
      start = at(first).inside(object->shown.selection->first);
    if (const EmbeddedText* object = at(last - 1).object; object && object->shown.selection)
      end = at(last - 1).inside(object->shown.selection->second);
    return {start, std::max(start, end)};
  }

 private:
  long clamp(long raw) const { return std::clamp(raw, 0L, count_); }
  const Piece& at(long raw) const { return pieces_[static_cast<std::size_t>(raw)]; }
  // A position at `raw` that no object tells: before a block, the end of the
  // line before it; elsewhere the start of what follows.
  long between(long raw) const { return raw < count_ && at(raw).block() ? endBefore(raw) : startAt(raw); }
  // Where what the characters from `raw` on show begins.
  long startAt(long raw) const { return raw < count_ ? at(raw).start : length_; }
  // Where what the characters before `raw` show ends.
  long endBefore(long raw) const { return raw > 0 ? at(raw - 1).end : 0; }

  const std::vector<Piece>& pieces_;
  long count_;
  long length_;
};

}  // namespace

ShownText plainShownText(RawText raw) { return {std::move(raw.text), raw.caret, raw.selection}; }

ShownText assembleShownText(const RawText& raw, const std::vector<std::optional<EmbeddedText>>& embedded) {
  ShownText shown;
  long length = 0;  // of shown.text, in code points
  std::vector<Piece> pieces;
  std::size_t nextEmbedded = 0;
  for (std::size_t i = 0; i < raw.text.size();) {
    const std::size_t size = std::max<std::size_t>(base::text::utf8SequenceLength(raw.text, i), 1);
    Piece piece;
    if (base::text::codePointAt(raw.text, i) == kEmbeddedObject) {
      if (nextEmbedded < embedded.size() && embedded[nextEmbedded]) piece.object = &*embedded[nextEmbedded];
      ++nextEmbedded;
    }
    if (!shown.text.empty() && (piece.block() || (!pieces.empty() && pieces.back().block()))) {
      shown.text += '\n';
      ++length;
    }
    piece.start = length;
    if (piece.object) {
      shown.text += piece.object->shown.text;
      length += static_cast<long>(base::text::length(piece.object->shown.text, base::text::TextUnit::codePoint));
    } else {
      shown.text.append(raw.text, i, size);
      ++length;
    }
    piece.end = length;
    pieces.push_back(piece);
    i += size;
  }

  const ShownOffsets offsets(pieces, length);
  if (raw.caret >= 0) shown.caret = offsets.caret(raw.caret);
  if (raw.selection) shown.selection = offsets.selection(*raw.selection);
  return shown;
}

}  // namespace platform::native
