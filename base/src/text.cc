#include "base/text.h"

#include <cstdio>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace base::text {
namespace {

using Positions = std::vector<size_t>;

// Byte offsets of the starts of every code point, then the end. Ill-formed
// sequences count as one code point each, as ICU's converters read them.
Positions codePointStarts(std::string_view text, bool twiceForSupplementary) {
  Positions starts;
  starts.reserve(text.size() + 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int64_t length = static_cast<int64_t>(text.size());
  for (int64_t i = 0; i < length;) {
    size_t start = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    starts.push_back(start);
    if (twiceForSupplementary && c > 0xFFFF) starts.push_back(start);
  }
  starts.push_back(text.size());
  return starts;
}

// A character break iterator for this thread (creating one is costly).
icu::BreakIterator& graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
    return made;
  }();
  return *iterator;
}

Positions graphemeStarts(std::string_view text) {
  Positions starts;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  icu::BreakIterator& iterator = graphemeIterator();
  iterator.setText(utext, status);
  if (U_FAILURE(status)) {
    utext_close(utext);
    throw std::runtime_error(std::string("ICU break iterator: ") + u_errorName(status));
  }
  for (int32_t at = iterator.first(); at != icu::BreakIterator::DONE; at = iterator.next()) {
    starts.push_back(static_cast<size_t>(at));
  }
  // Leave no pointer into `text` behind in the iterator.
  iterator.setText(icu::UnicodeString());
  utext_close(utext);
  if (starts.empty()) starts.push_back(0);
  return starts;
}

// Positions (as byte offsets) of every unit start plus the end, so that
// index i is the byte offset of offset i in `unit`.
Positions unitStarts(std::string_view text, TextUnit unit) {
  switch (unit) {
    case TextUnit::utf8Byte: {
      Positions all(text.size() + 1);
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      return all;
    }
    case TextUnit::utf16CodeUnit:
      return codePointStarts(text, true);
    case TextUnit::codePoint:
      return codePointStarts(text, false);
    case TextUnit::grapheme:
      return graphemeStarts(text);
  }
  return {};
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

icu::Locale localeFor(std::string_view name) {
  return name.empty() ? icu::Locale::getRoot() : icu::Locale(std::string(name).c_str());
}

bool isTrimmed(UChar32 c, TrimSet set) {
  if (c < 0) return false;  // ill-formed bytes are text
  if (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR) return true;
  if (set == TrimSet::whitespace) return false;
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

size_t utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string decodeUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return toUtf8(toUnicode(bytes));
}

std::optional<char32_t> codePointAt(std::string_view text, size_t i) {
  if (i >= text.size()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int64_t at = static_cast<int64_t>(i);
  UChar32 c;
  U8_NEXT(bytes, at, static_cast<int64_t>(text.size()), c);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

std::string codePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

size_t length(std::string_view text, TextUnit unit) {
  if (unit == TextUnit::utf8Byte) return text.size();
  return unitStarts(text, unit).size() - 1;
}

std::optional<size_t> convertOffset(std::string_view text, size_t offset, TextUnit from, TextUnit to) {
  Positions source = unitStarts(text, from);
  if (offset >= source.size()) return std::nullopt;
  size_t byte = source[offset];
  if (from == to) return offset;
  Positions target = unitStarts(text, to);
  // The first unit starting at that byte, or else the unit containing it.
  auto it = std::lower_bound(target.begin(), target.end(), byte);
  if (it == target.end() || *it != byte) --it;
  return static_cast<size_t>(it - target.begin());
}

std::string toUpper(std::string_view text, std::string_view locale) {
  return toUtf8(toUnicode(text).toUpper(localeFor(locale)));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toLower(std::string_view text, std::string_view locale) {
  return toUtf8(toUnicode(text).toLower(localeFor(locale)));
}

std::string foldCase(std::string_view text) { return toUtf8(toUnicode(text).foldCase(U_FOLD_CASE_DEFAULT)); }

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

std::string normalize(std::string_view text, NormalizationForm form) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = form == NormalizationForm::nfc ? icu::Normalizer2::getNFCInstance(status)
                                                                       : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
  icu::UnicodeString result = normalizer->normalize(toUnicode(text), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalize: ") + u_errorName(status));
  return toUtf8(result);
}

std::string_view trim(std::string_view text, TrimSet set) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int64_t begin = 0;
  int64_t end = static_cast<int64_t>(text.size());
  while (begin < end) {
    int64_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (!isTrimmed(c, set)) break;
    begin = next;
  }
  while (end > begin) {
    // Step back to the lead byte of the last sequence and read it forwards.
    int64_t start = end - 1;
    while (start > begin && end - start < 4 && U8_IS_TRAIL(bytes[start])) --start;
    int64_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (next != end || !isTrimmed(c, set)) break;
    end = start;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string plainSpaces(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+00A0 is C2 A0 in UTF-8; a C2 byte begins no other sequence with A0.
    if (text[i] == '\xc2' && i + 1 < text.size() && text[i + 1] == '\xa0') {
      result += ' ';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

bool sameAsShown(std::string_view typed, std::string_view shown) { return plainSpaces(typed) == plainSpaces(shown); }

bool containsAsShown(std::string_view shown, std::string_view typed) {
  return plainSpaces(shown).find(plainSpaces(typed)) != std::string::npos;
}

bool shownStartsTyped(std::string_view typed, std::string_view shown) {
  return plainSpaces(typed).starts_with(plainSpaces(shown));
}

std::optional<std::string> shownAfter(std::string_view shown, std::string_view typed) {
  std::string plain = plainSpaces(shown);
  const std::string start = plainSpaces(typed);
  if (!plain.starts_with(start)) return std::nullopt;
  return plain.substr(start.size());
}

}  // namespace base::text
