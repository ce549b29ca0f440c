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
       {"three\nfour\n\u2022 item", 10, {}}},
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

// An accessible as the bus gives it: its own text, with the child behind
// each of its U+FFFC in order, which may hold U+FFFC of its own.
struct Accessible {
  RawText raw;
  bool block = true;
  std::vector<Accessible> children;
};

using Selection = std::optional<std::pair<long, long>>;

Accessible input(std::string text, long caret, Selection selection, std::vector<Accessible> children) {
  return {{std::move(text), caret, selection}, false, std::move(children)};
}
Accessible blockOf(std::string text, long caret = -1, Selection selection = {}, std::vector<Accessible> children = {}) {
  return {{std::move(text), caret, selection}, true, std::move(children)};
}

// The shown text of `accessible` as the reader puts it together: each
// child's own first, an accessible that embeds nothing as the bus gives it.
ShownText shownTextOf(const Accessible& accessible) {
  if (accessible.children.empty()) return plainShownText(accessible.raw);
  std::vector<std::optional<EmbeddedText>> embedded;
  for (const Accessible& child : accessible.children) embedded.push_back(EmbeddedText{shownTextOf(child), child.block});
  return assembleShownText(accessible.raw, embedded);
}

struct EdgeCase {
  const char* name;
  Accessible accessible;
  ShownText expected;
};

TEST(ShownText, CaretAndSelectionAtTheEdgesOfBlocksStandOnTheCharactersShown) {
  const std::string smile = "\U0001F600", wink = "\U0001F609";
  const EdgeCase cases[] = {
      // The line break put in at a block's edge.
      {"a caret before a block stands before its line break",
       input("x" + kObject, 1, {}, {blockOf("yz")}),
       {"x\nyz", 1, {}}},
      {"a selection ending before a block leaves its line break out",
       input("x" + kObject, -1, std::pair{0L, 1L}, {blockOf("yz")}),
       {"x\nyz", -1, std::pair{0L, 1L}}},
      {"an empty selection before a block stands where the caret does",
       input("x" + kObject, -1, std::pair{1L, 1L}, {blockOf("yz")}),
       {"x\nyz", -1, std::pair{1L, 1L}}},
      {"a caret after a block stands at the start of the next line",
       input(kObject + "cd", 1, {}, {blockOf("ab")}),
       {"ab\ncd", 3, {}}},
      {"a selection starting after a block leaves its line break out",
       input(kObject + "cd", -1, std::pair{1L, 3L}, {blockOf("ab")}),
       {"ab\ncd", -1, std::pair{3L, 5L}}},
      {"a caret between two blocks that tell none ends the first",
       input(kObject + kObject, 1, {}, {blockOf("ab"), blockOf("cd")}),
       {"ab\ncd", 2, {}}},
      {"a block selected whole covers its words, not the line breaks around it",
       input("x" + kObject + "w", -1, std::pair{1L, 2L}, {blockOf("yz")}),
       {"x\nyz\nw", -1, std::pair{2L, 4L}}},
      {"a caret a block tells at its start stands after the line break",
       input("x" + kObject, 1, {}, {blockOf("yz", 0)}),
       {"x\nyz", 2, {}}},
      // Blocks inside blocks.
      {"a caret before a block nested in a block",
       input(kObject, 0, {}, {blockOf("p" + kObject, 1, {}, {blockOf("q")})}),
       {"p\nq", 1, {}}},
      {"a selection ending before a block that starts with a nested block",
       input("x" + kObject, -1, std::pair{0L, 1L}, {blockOf(kObject, -1, {}, {blockOf("yz")})}),
       {"x\nyz", -1, std::pair{0L, 1L}}},
      {"a selection ending in a block just before the block nested in it",
       input(kObject + kObject, -1, std::pair{0L, 1L},
             {blockOf("a" + kObject, -1, std::pair{0L, 1L}, {blockOf("b")}), blockOf("c")}),
       {"a\nb\nc", -1, std::pair{0L, 1L}}},
      {"a selection ending at the end of a nested block",
       input(kObject + kObject, -1, std::pair{0L, 1L},
             {blockOf("a" + kObject, -1, std::pair{0L, 2L}, {blockOf("b", -1, std::pair{0L, 1L})}), blockOf("c")}),
       {"a\nb\nc", -1, std::pair{0L, 3L}}},
      // Offsets past the end of the text.
      {"a caret past the end of the text after a block",
       input("x" + kObject, 9, {}, {blockOf("yz")}),
       {"x\nyz", 4, {}}},
      {"a selection past the end of the text after a block",
       input("x" + kObject, -1, std::pair{0L, 5L}, {blockOf("yz")}),
       {"x\nyz", -1, std::pair{0L, 4L}}},
      {"a caret a block tells past its own end stays in it",
       input(kObject + "w", 0, {}, {blockOf("yz", 7)}),
       {"yz\nw", 2, {}}},
      {"a selection a block tells past its own end stays in it",
       input("x" + kObject, -1, std::pair{1L, 2L}, {blockOf("yz", -1, std::pair{1L, 9L})}),
       {"x\nyz", -1, std::pair{3L, 4L}}},
      // Characters beyond the Basic Multilingual Plane count one each.
      {"an astral character before a block, the caret after it",
       input(smile + kObject, 1, {}, {blockOf(wink + "y")}),
       {smile + "\n" + wink + "y", 1, {}}},
      {"an astral character selected before a block",
       input(smile + kObject, -1, std::pair{0L, 1L}, {blockOf(wink + "y")}),
       {smile + "\n" + wink + "y", -1, std::pair{0L, 1L}}},
      {"an astral character selected inside a block",
       input(smile + kObject + "w", -1, std::pair{1L, 2L}, {blockOf(wink + "y", -1, std::pair{0L, 1L})}),
       {smile + "\n" + wink + "y\nw", -1, std::pair{2L, 3L}}},
  };
  for (const auto& c : cases) EXPECT_EQ(shownTextOf(c.accessible), c.expected) << c.name;
}

}  // namespace
}  // namespace platform::native
