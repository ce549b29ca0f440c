#include "base/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using base::text::TextUnit;
using base::text::TrimSet;

TEST(TextTest, LengthsInEveryUnit) {
  struct Case {
    const char* text;
    size_t bytes, utf16, codePoints, graphemes;
  };
  const Case cases[] = {
      {"", 0, 0, 0, 0},
      {"abc", 3, 3, 3, 3},
      {"e\u0301", 3, 2, 2, 1},                                   // combining acute
      {"\U0001F44D\U0001F3FD", 8, 4, 2, 1},                      // emoji with skin tone
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 18, 8, 5, 1},  // family joined by ZWJ
      {"\U0001F1E9\U0001F1EA", 8, 4, 2, 1},                      // flag
      {"\r\n", 2, 2, 2, 1},
      {"\uD55C\uAD6D\uC5B4", 9, 3, 3, 3},                        // Hangul syllables
      {"a\xFF" "b", 3, 3, 3, 3},                                 // ill-formed byte: one U+FFFD
      {"\xE2\x82x", 3, 2, 2, 2},                                 // truncated sequence: one U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::text::length(c.text, TextUnit::utf8Byte), c.bytes);
    EXPECT_EQ(base::text::length(c.text, TextUnit::utf16CodeUnit), c.utf16);
    EXPECT_EQ(base::text::length(c.text, TextUnit::codePoint), c.codePoints);
    EXPECT_EQ(base::text::graphemeCount(c.text), c.graphemes);
  }
}

TEST(TextTest, DecodesBytesWithOneReplacementPerIllFormedSequence) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"a\u00e9\U0001F44D", "a\u00e9\U0001F44D"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82x", "\uFFFDx"},                 // a truncated sequence: one replacement
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong form: each byte
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: each byte
      {std::string("a\0\xF0", 3), std::string("a\0\uFFFD", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::text::decodeUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(base::text::isValidUtf8(base::text::decodeUtf8(c.bytes))) << c.bytes;
  }
}

TEST(TextTest, ReadsTheCodePointOfEachWellFormedSequence) {
  struct Case {
    std::string text;
    size_t at;
    std::optional<char32_t> expected;
  };
  const Case cases[] = {
      {"a", 0, U'a'},
      {"\u00E9", 0, U'\u00E9'},              // two bytes
      {"a\u20AC", 1, U'\u20AC'},             // three bytes, not at the start
      {"\U0001F600", 0, U'\U0001F600'},      // four bytes
      {"\U0010FFFF", 0, U'\U0010FFFF'},      // the last code point
      {"\xC0\xAF", 0, std::nullopt},         // overlong form
      {"\xED\xA0\x80", 0, std::nullopt},     // surrogate
      {"\xF4\x90\x80\x80", 0, std::nullopt}, // above U+10FFFF
      {"\xE2\x82", 0, std::nullopt},         // cut off by the end
      {"\u20AC", 1, std::nullopt},            // a continuation byte
      {"a", 1, std::nullopt},                 // the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << c.at << " of " << testing::PrintToString(c.text));
    EXPECT_EQ(base::text::codePointAt(c.text, c.at), c.expected);
    if (c.at < c.text.size()) {
      EXPECT_EQ(base::text::utf8SequenceLength(c.text, c.at) != 0, c.expected.has_value())
          << "the same sequences are well-formed for both";
    }
  }
}

TEST(TextTest, ControlCharactersAndCodePointNames) {
  struct Case {
    char32_t c;
    bool control;
    const char* name;
  };
  const Case cases[] = {
      {U'\0', true, "U+0000"},       {U'\t', true, "U+0009"},       {U'\x1F', true, "U+001F"},
      {U' ', false, "U+0020"},        {U'~', false, "U+007E"},        {U'\x7F', true, "U+007F"},
      {U'\u0080', true, "U+0080"},   {U'\u009F', true, "U+009F"},   {U'\u00A0', false, "U+00A0"},
      {U'\U0001F600', false, "U+1F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::text::isControl(c.c), c.control);
    EXPECT_EQ(base::text::codePointName(c.c), c.name);
  }
}

TEST(TextTest, ConvertsOffsetsBetweenUnits) {
  // Bytes: a 0, thumbs 1-4, tone 5-8, e 9, combining 10-11, ! 12, end 13.
  const std::string text = "a\U0001F44D\U0001F3FDe\u0301!";
  struct Case {
    size_t offset;
    TextUnit from, to;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {8, TextUnit::utf16CodeUnit, TextUnit::grapheme, 4},  // the end converts to the end
      {8, TextUnit::utf16CodeUnit, TextUnit::utf8Byte, 13},
      {8, TextUnit::utf16CodeUnit, TextUnit::codePoint, 6},
      {5, TextUnit::utf16CodeUnit, TextUnit::codePoint, 3},
      {5, TextUnit::utf16CodeUnit, TextUnit::grapheme, 2},
      {3, TextUnit::utf16CodeUnit, TextUnit::utf8Byte, 5},
      {2, TextUnit::utf16CodeUnit, TextUnit::codePoint, 1},  // inside a surrogate pair: its start
      {2, TextUnit::utf16CodeUnit, TextUnit::utf8Byte, 1},
      {6, TextUnit::utf16CodeUnit, TextUnit::grapheme, 2},  // inside a cluster: its start
      {2, TextUnit::grapheme, TextUnit::utf16CodeUnit, 5},
      {3, TextUnit::grapheme, TextUnit::utf8Byte, 12},
      {1, TextUnit::grapheme, TextUnit::utf16CodeUnit, 1},
      {2, TextUnit::codePoint, TextUnit::utf16CodeUnit, 3},
      {3, TextUnit::utf8Byte, TextUnit::codePoint, 1},  // inside a UTF-8 sequence
      {10, TextUnit::utf8Byte, TextUnit::utf16CodeUnit, 6},
      {4, TextUnit::grapheme, TextUnit::codePoint, 6},
      {9, TextUnit::utf16CodeUnit, TextUnit::codePoint, std::nullopt},  // past the end
      {5, TextUnit::grapheme, TextUnit::utf8Byte, std::nullopt},
      {14, TextUnit::utf8Byte, TextUnit::utf8Byte, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::text::convertOffset(text, c.offset, c.from, c.to), c.expected)
        << c.offset << " from " << static_cast<int>(c.from) << " to " << static_cast<int>(c.to);
  }
}

TEST(TextTest, MapsCaseWithFullUnicodeRules) {
  EXPECT_EQ(base::text::toUpper("straße"), "STRASSE");
  EXPECT_EQ(base::text::toLower("ΣΑΣ"), "σας");  // final sigma
  EXPECT_EQ(base::text::toUpper("istanbul"), "ISTANBUL");
  EXPECT_EQ(base::text::toUpper("istanbul", "tr"), "İSTANBUL");
  EXPECT_EQ(base::text::toLower("DIŞ", "tr"), "dış");
  EXPECT_EQ(base::text::foldCase("Straße"), base::text::foldCase("STRASSE"));

  EXPECT_TRUE(base::text::containsIgnoringCase("write: NO SPACE LEFT ON DEVICE", "No space left on device"));
  EXPECT_TRUE(base::text::containsIgnoringCase("Größe", "GRÖSSE"));
  EXPECT_TRUE(base::text::containsIgnoringCase("anything", ""));
  EXPECT_FALSE(base::text::containsIgnoringCase("Teams", "zoom"));
}

TEST(TextTest, NormalizesToComposedAndDecomposedForms) {
  using base::text::NormalizationForm;
  EXPECT_EQ(base::text::normalize("e\u0301", NormalizationForm::nfc), "\u00E9");
  EXPECT_EQ(base::text::normalize("\u00E9", NormalizationForm::nfd), "e\u0301");
  EXPECT_EQ(base::text::normalize("\uD55C", NormalizationForm::nfd), "\u1112\u1161\u11AB");
  EXPECT_EQ(base::text::normalize("\u1112\u1161\u11AB", NormalizationForm::nfc), "\uD55C");
  EXPECT_EQ(base::text::normalize("plain", NormalizationForm::nfc), "plain");
}

TEST(TextTest, TrimsWhitespaceAtBothEnds) {
  struct Case {
    std::string text;
    TrimSet set;
    std::string expected;
  };
  const Case cases[] = {
      {"  hello world \n", TrimSet::whitespaceAndNewlines, "hello world"},
      {"  hello world \n", TrimSet::whitespace, "hello world \n"},
      {"\t\r\n\u0085x\u2028\u2029", TrimSet::whitespaceAndNewlines, "x"},
      {"\u00A0\u3000x\u2028", TrimSet::whitespaceAndNewlines, "x"},  // no-break and ideographic spaces
      {"\u00A0\u3000x\u2028", TrimSet::whitespace, "x\u2028"},
      {"\u200Bx", TrimSet::whitespaceAndNewlines, "\u200Bx"},  // zero-width space is not whitespace
      {"   \n ", TrimSet::whitespaceAndNewlines, ""},
      {"", TrimSet::whitespaceAndNewlines, ""},
      {" \xFF ", TrimSet::whitespaceAndNewlines, "\xFF"},
      {"\xA0 x", TrimSet::whitespaceAndNewlines, "\xA0 x"},  // a stray continuation byte is text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::text::trim(c.text, c.set), c.expected) << c.text;
  }
}

// What a rich web input shows of typed text: a no-break space for a space,
// and nothing else forgiven.
TEST(TextTest, ComparesTypedTextWithWhatAnInputShowsTakingANoBreakSpaceAsASpace) {
  using base::text::containsAsShown;
  using base::text::sameAsShown;
  using base::text::shownStartsTyped;
  struct Case {
    std::string typed;
    std::string shown;
    bool same;
    bool contained;
    bool startsTyped;
  };
  const Case cases[] = {
      {"a  b ", "a\u00a0 b\u00a0", true, true, true},
      {" lead", "\u00a0lead", true, true, true},
      {"a\u00a0b", "a b", true, true, true},  // either way round
      {"Hello world", "Note: Hello\u00a0world\nmore", false, true, false},
      {"Hello world", "Hello\u00a0wor", false, false, true},
      // Nothing looser: case, other spaces, line breaks, tabs, normalization.
      {"a b", "A b", false, false, false},
      {"a b", "a\u2007b", false, false, false},
      {"a b", "a\u202fb", false, false, false},
      {"a b", "a\nb", false, false, false},
      {"a b", "a\tb", false, false, false},
      {"\u00e9", "e\u0301", false, false, false},
      {"a b", "ab", false, false, false},
      {"", "x\u00a0", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameAsShown(c.typed, c.shown), c.same) << c.typed << " | " << c.shown;
    EXPECT_EQ(containsAsShown(c.shown, c.typed), c.contained) << c.typed << " | " << c.shown;
    EXPECT_EQ(shownStartsTyped(c.typed, c.shown), c.startsTyped) << c.typed << " | " << c.shown;
  }
  // What stands after typed text at the start of what is shown.
  EXPECT_EQ(base::text::shownAfter("ab\u00a0\u03b2\n", "ab "), "\u03b2\n");
  EXPECT_EQ(base::text::shownAfter("ab", "ab"), "");
  EXPECT_EQ(base::text::shownAfter("xab", "ab"), std::nullopt);
  EXPECT_EQ(base::text::plainSpaces("\u00a0x\u00a0\u00a0y\u00a0"), " x  y ");
  EXPECT_EQ(base::text::plainSpaces("\u00c2\u00a0"), "\u00c2 ");  // "Â" before it stays
}

}  // namespace
