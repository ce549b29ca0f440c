#pragma once
// Language: the optional hint of a transcription; Script: the writing system
// the decoder enforces for it. TokenLanguageFilter picks, among the
// decoder's top-K candidates, the likeliest token written in the hinted
// script. Pure functions; thread-safe.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hearken {

enum class Script { latin, cyrillic, greek };

enum class Language {
  english, spanish, french, german, italian, portuguese, romanian, dutch, danish, swedish, finnish, hungarian,
  estonian, latvian, lithuanian, maltese, polish, czech, slovak, slovenian, croatian, bosnian, russian, ukrainian,
  belarusian, bulgarian, serbian, greek,
};

struct LanguageInfo {
  static const std::array<Language, 28>& allCases();
  static std::string_view rawValue(Language language);  // "en", "es", ...
  static std::optional<Language> fromRawValue(std::string_view raw);
  static Script script(Language language);
};

struct TokenLanguageFilter {
  // True as soon as one scalar of the (UTF-8) text lies outside the script's
  // allowed set; false for an empty text. Ill-formed UTF-8 counts as outside.
  static bool hasNonLatinScalar(std::string_view text);
  static bool hasNonCyrillicScalar(std::string_view text);
  static bool hasNonGreekScalar(std::string_view text);
  static bool fits(std::string_view text, Script script);

  // The fitting candidate with the greatest logit (earlier wins a tie) and
  // its softmax probability among the first n = min(ids, logits) candidates.
  static std::optional<std::pair<int, float>> selectTopKToken(
      const std::vector<int>& ids, const std::vector<float>& logits,
      const std::unordered_map<int, std::string>& vocabulary, Script script);
};

}  // namespace hearken
