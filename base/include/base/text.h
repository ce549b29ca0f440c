#pragma once
// Unicode text helpers on ICU. All text is UTF-8 in std::string; ill-formed
// bytes are read as U+FFFD, one replacement per maximal ill-formed sequence
// (the same way everywhere, so offsets stay consistent). Thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::text {

// The units in which offsets into a text are counted.
enum class TextUnit {
  utf8Byte,       // bytes of the UTF-8 form
  utf16CodeUnit,  // what other platforms call a string's "length"
  codePoint,      // Unicode scalar values (the accessibility bus counts these)
  grapheme,       // user-perceived characters (extended grapheme clusters)
};

// The length in bytes of the well-formed UTF-8 sequence that starts at
// text[i] (1 for ASCII), or 0 when the bytes there are ill-formed: an overlong
// form, a surrogate, a value above U+10FFFF or a sequence cut off by the end.
size_t utf8SequenceLength(std::string_view text, size_t i);
// True when all of `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// `bytes` as well-formed UTF-8: each ill-formed sequence becomes U+FFFD, as
// the rest of this header reads it.
std::string decodeUtf8(std::string_view bytes);
// The code point whose UTF-8 sequence starts at text[i] (that sequence is
// utf8SequenceLength(text, i) bytes long), or nullopt where the bytes there
// are ill-formed or i is at or past the end.
std::optional<char32_t> codePointAt(std::string_view text, size_t i);
// True for a control character: C0 (U+0000 to U+001F, line breaks and Tab
// among them), DEL (U+007F) and C1 (U+0080 to U+009F).
constexpr bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }
// The code point's name for messages: "U+0009", "U+1F600".
std::string codePointName(char32_t c);

// The length of `text` in `unit`.
size_t length(std::string_view text, TextUnit unit);

// Number of extended grapheme clusters: "e\u0301" is 1, a family emoji is 1.
inline size_t graphemeCount(std::string_view text) { return length(text, TextUnit::grapheme); }

// Converts an offset into `text` from one unit to another. An offset inside a
// unit of the target (the middle of a surrogate pair, a UTF-8 sequence or a
// grapheme cluster) maps to that unit's start. An offset past the end yields
// nullopt; the end itself (== length) converts to the end.
std::optional<size_t> convertOffset(std::string_view text, size_t offset, TextUnit from, TextUnit to);

// Case mapping with the full Unicode rules ("ß" upper-cases to "SS"). The
// locale ("tr", "de_DE") matters only for a few languages; empty means the
// root locale, which gives the same result on every machine.
std::string toUpper(std::string_view text, std::string_view locale = {});
std::string toLower(std::string_view text, std::string_view locale = {});
// Lower-cases the ASCII letters only and leaves every other byte as it is:
// for protocol tokens (header values, hex digests, scheme names), where
// locale rules must not apply.
std::string asciiLower(std::string_view text);
// Case folding for comparisons without regard to case.
std::string foldCase(std::string_view text);
// True when `needle` occurs in `haystack`, compared without regard to case
// (after case folding). An empty needle is always found.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

enum class NormalizationForm { nfc, nfd };
std::string normalize(std::string_view text, NormalizationForm form);

// Which characters trim() removes at both ends.
enum class TrimSet {
  whitespace,             // spaces (Unicode category Zs) and tab
  whitespaceAndNewlines,  // the above plus U+000A-U+000D, U+0085, U+2028, U+2029
};
// A view of `text` without the characters of `set` at both ends.
std::string_view trim(std::string_view text, TrimSet set = TrimSet::whitespaceAndNewlines);

// Typed text against what an input shows of it. Rich web inputs show a typed
// space as U+00A0 (a no-break space) at either end of a line and beside
// another space; these take U+00A0 as a space, and nothing else looser: case,
// other spaces, line breaks and normalization all count.
// `text` with each U+00A0 a space (U+0020).
std::string plainSpaces(std::string_view text);
// True when `shown` is `typed` (either way round).
bool sameAsShown(std::string_view typed, std::string_view shown);
// True when `typed` occurs in `shown`; an empty `typed` always does.
bool containsAsShown(std::string_view shown, std::string_view typed);
// True when `shown` is the start of `typed` (what shows of a text still
// going in).
bool shownStartsTyped(std::string_view typed, std::string_view shown);
// What `shown` holds after `typed` at its start, each U+00A0 a space;
// nullopt when it does not start with `typed`.
std::optional<std::string> shownAfter(std::string_view shown, std::string_view typed);

}  // namespace base::text
