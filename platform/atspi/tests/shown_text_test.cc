// A rich input's text as the user sees it, put together from the pieces the
// accessibility bus gives: the input's U+FFFC for each block or inline
// element, and each element's own text.
#include "../src/shown_text.h"

#include <gtest/gtest.h>

namespace platform::native {

// For gtest's messages (found beside the type).
void PrintTo(const ShownText& shown, std::ostream* out) {
  *out << '"' << shown.text << "\" caret " << shown.caret;
  if (shown.selection) *out << " selection " << shown.selection->first << "-" << shown.selection->second;
}

namespace {

const std::string kObject = "\uFFFC";

EmbeddedText block(std::string text, long caret = -1, std::optional<std::pair<long, long>> selection = {}) {
  return {{std::move(text), caret, selection}, true};
}
EmbeddedText inlineObject(std::string text, long caret = -1) { return {{std::move(text), caret, {}}, false}; }

struct Case {
  const char* name;
  RawText raw;
  std::vector<std::optional<EmbeddedText>> embedded;
  ShownText expected;
};

TEST(ShownText, EmbeddedObjectsExpandInPlaceWithTheCaretAndSelectionInsideThem) {
  const Case cases[] = {
      {"paragraphs on lines of their own, the caret in the second",
       {kObject + kObject, 1, {}},
       {block("hello\u00a0 world\u00a0"), block("second", 6)},
       {"hello\u00a0 world\u00a0\nsecond", 20, {}}},
      {"a line break inside a block stays one",
       {kObject, 0, {}},
       {block("one\ntwo", 7)},
       {"one\ntwo", 7, {}}},
      {"an inline element within a line, no break",
       {"one " + kObject + " two", 2, {}},
       {inlineObject("link")},
       {"one link two", 2, {}}},
      {"text between blocks on its own line",
       {kObject + "four" + kObject, 5, {}},
       {block("three"), block("\u2022 item")},
       {"three\nfour\n\u2022 item", 11, {}}},
      {"the caret at an object that tells none stands before it",
       {"ab" + kObject, 2, {}},
       {block("cd")},
       {"ab\ncd", 3, {}}},
      {"a selection across two blocks",
       {kObject + kObject, -1, std::pair{0L, 2L}},
       {block("hello", -1, std::pair{2L, 5L}), block("world", -1, std::pair{0L, 3L})},
       {"hello\nworld", -1, std::pair{2L, 9L}}},
      {"a selection ending after a block that tells none covers it",
       {"x" + kObject, -1, std::pair{0L, 2L}},
       {block("yz")},
       {"x\nyz", -1, std::pair{0L, 4L}}},
      {"an object that could not be read keeps its character",
       {"a" + kObject + "b" + kObject, 4, {}},
       {std::nullopt, inlineObject("c")},
       {"a" + kObject + "bc", 4, {}}},
      {"no caret, no selection",
       {kObject, -1, {}},
       {block("only")},
       {"only", -1, {}}},
      {"code points, not bytes, for offsets after wide characters",
       {"\u00fc" + kObject + "\u0436", 2, {}},
       {inlineObject("\u00df\u00df")},
       {"\u00fc\u00df\u00df\u0436", 3, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(assembleShownText(c.raw, c.embedded), c.expected) << c.name;
}

}  // namespace
}  // namespace platform::native
