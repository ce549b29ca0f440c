#pragma once
// TranscriptTextFilter: tidies a raw English transcript with fixed rewrites:
// filler words out, stuttered short words collapsed, spacing and
// punctuation normalised, sentences capitalised. Deterministic, no network,
// no model. Languages without a filler list (every one but English) pass
// unchanged. Pure functions; thread-safe.

#include <optional>
#include <string>
#include <string_view>

namespace quill::TranscriptTextFilter {

// The whole filter for a locale identifier such as "en_GB" (none: English).
std::string clean(std::string_view text, const std::optional<std::string>& locale);

// "en" for none or an empty identifier; otherwise the lower-cased part
// before the first "_" or "-" ("de-CH" gives "de", "_x" gives "").
std::string languageCode(const std::optional<std::string>& locale);

// The steps clean() runs after removing the fillers.
std::string collapseRepeatedWords(std::string_view text);
std::string normalizeSpacingAndPunctuation(std::string_view text);
// The first letter of the text, and the first letter after a ".", "!" or
// "?" that ends a sentence (white space or the end of the text follows it),
// in upper case: "3.5" and "e.g." end no sentence.
std::string capitalizeSentences(std::string_view text);

}  // namespace quill::TranscriptTextFilter
