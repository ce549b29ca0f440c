#include "quill/ultra/transcript_text_filter.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "base/regex.h"
#include "base/text.h"

namespace quill::TranscriptTextFilter {

namespace {

// Filler words by language; English is the only language with a list.
const std::map<std::string, std::vector<std::string>, std::less<>>& fillerWords() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table{
      {"en", {"um", "uhm", "uh", "erm", "er", "hmm", "ah"}}};
  return table;
}

constexpr std::array<std::string_view, 13> kRepeatableWords{"the", "a",  "an", "and", "to", "of", "i",
                                                            "in",  "is", "it", "we",  "you", "so"};

// A case-insensitive expression; none when it does not compile.
std::optional<base::Regex> compile(std::string_view pattern) {
  auto regex = base::Regex::compile(pattern, {.caseInsensitive = true});
  if (!regex.ok()) return std::nullopt;
  return std::move(regex.value());
}

// Replaces every match; a missing expression or a failed replacement keeps the text.
std::string replace(const std::optional<base::Regex>& regex, std::string_view text, std::string_view with) {
  if (!regex) return std::string(text);
  auto replaced = regex->replaceAll(text, with);
  return replaced.ok() ? std::move(replaced.value()) : std::string(text);
}

std::string escapePattern(std::string_view word) {
  std::string escaped;
  for (char c : word) {
    if (std::string_view("\\^$.|?*+()[]{}-/#&~").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Expressions are compiled once per process and shared (they are immutable).
// The filler expression of each language: every word may repeat its last
// letter and trail "m"s and "h"s ("umm", "uhhm"), and takes the white
// space and one comma after it along.
const std::map<std::string, std::optional<base::Regex>, std::less<>>& fillerExpressions() {
  static const std::map<std::string, std::optional<base::Regex>, std::less<>> expressions = [] {
    std::map<std::string, std::optional<base::Regex>, std::less<>> all;
    for (const auto& [language, words] : fillerWords()) {
      std::string alternatives;
      for (const auto& word : words) {
        if (!alternatives.empty()) alternatives += "|";
        alternatives += escapePattern(word) + "+?[mh]*";
      }
      all.emplace(language, compile("\\b(?:" + alternatives + ")\\b\\s*,?\\s*"));
    }
    return all;
  }();
  return expressions;
}

const std::vector<std::optional<base::Regex>>& repeatedWordExpressions() {
  static const std::vector<std::optional<base::Regex>> expressions = [] {
    std::vector<std::optional<base::Regex>> all;
    for (std::string_view word : kRepeatableWords) {
      all.push_back(compile("\\b(" + std::string(word) + ")(\\s+\\1\\b)+"));
    }
    return all;
  }();
  return expressions;
}

struct Rewrite {
  std::optional<base::Regex> expression;
  std::string_view replacement;
};

const std::vector<Rewrite>& spacingRewrites() {
  static const std::vector<Rewrite> rewrites{
      {compile(R"(\s+)"), " "},
      {compile(R"(\s+([,.!?;:]))"), "$1"},
      {compile(R"(([,;:])\s*([,;:])+)"), "$1"},
      {compile(R"(([.!?])\s*,)"), "$1"},
      {compile(R"(^\s*[,;:]\s*)"), ""},
  };
  return rewrites;
}

UChar32 firstCodePoint(std::string_view text) {
  if (text.empty()) return U_SENTINEL;
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  return c;
}

// Byte offsets of the grapheme cluster boundaries of `text`, from 0 to its size.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
  std::vector<std::size_t> bounds{0};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !breaks) {
    if (utext) utext_close(utext);
    for (std::size_t i = 1; i <= text.size(); ++i) bounds.push_back(i);
    return bounds;
  }
  breaks->setText(utext, status);
  for (std::int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
    bounds.push_back(static_cast<std::size_t>(at));
  }
  utext_close(utext);
  return bounds;
}

}  // namespace

std::string languageCode(const std::optional<std::string>& locale) {
  if (!locale) return "en";
  const std::string lower = base::text::toLower(*locale);
  if (lower.empty()) return "en";
  return lower.substr(0, lower.find_first_of("_-"));
}

std::string clean(std::string_view text, const std::optional<std::string>& locale) {
  const auto entry = fillerExpressions().find(languageCode(locale));
  if (entry == fillerExpressions().end()) return std::string(text);
  std::string result = replace(entry->second, text, " ");
  result = collapseRepeatedWords(result);
  result = normalizeSpacingAndPunctuation(result);
  return capitalizeSentences(result);
}

std::string collapseRepeatedWords(std::string_view text) {
  std::string result(text);
  for (const auto& expression : repeatedWordExpressions()) result = replace(expression, result, "$1");
  return result;
}

std::string normalizeSpacingAndPunctuation(std::string_view text) {
  std::string result(text);
  for (const auto& rewrite : spacingRewrites()) result = replace(rewrite.expression, result, rewrite.replacement);
  return std::string(base::text::trim(result, base::text::TrimSet::whitespaceAndNewlines));
}

std::string capitalizeSentences(std::string_view text) {
  const std::vector<std::size_t> bounds = graphemeBoundaries(text);
  std::string result;
  result.reserve(text.size());
  bool capitalizeNext = true;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::string_view character = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    if (capitalizeNext && u_isUAlphabetic(firstCodePoint(character))) {
      result += base::text::toUpper(character);
      capitalizeNext = false;
      continue;
    }
    if (character == "." || character == "!" || character == "?") {
      // A mark inside a word or a number ("3.5", "e.g.") ends no sentence.
      const bool atEnd = i + 2 >= bounds.size();
      if (atEnd || u_isUWhiteSpace(firstCodePoint(text.substr(bounds[i + 1])))) capitalizeNext = true;
    }
    result += character;
  }
  return result;
}

}  // namespace quill::TranscriptTextFilter
