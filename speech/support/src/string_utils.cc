#include "hearken/string_utils.h"

#include <string>

#include "base/text.h"

namespace hearken {
namespace {

// The grapheme clusters of the NFC form, so that canonically equivalent
// spellings of a character compare equal.
std::vector<std::string> graphemes(std::string_view text) {
  using base::text::TextUnit;
  const std::string normalized = base::text::normalize(text, base::text::NormalizationForm::nfc);
  const std::size_t count = base::text::graphemeCount(normalized);
  std::vector<std::string> out;
  out.reserve(count);
  std::size_t start = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t end =
        base::text::convertOffset(normalized, i, TextUnit::grapheme, TextUnit::utf8Byte).value_or(normalized.size());
    out.push_back(normalized.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace

int StringUtils::levenshteinDistance(std::string_view a, std::string_view b) {
  return levenshteinDistance(graphemes(a), graphemes(b));
}

}  // namespace hearken
