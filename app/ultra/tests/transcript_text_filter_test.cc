#include "quill/ultra/transcript_text_filter.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

struct FilterCase {
  std::string input;
  std::optional<std::string> locale;
  std::string expected;
};

TEST(TranscriptTextFilter, CleansEnglishAndLeavesOtherLanguages) {
  const std::vector<FilterCase> cases{
      {"um so i think uh we should go", std::nullopt, "So i think we should go"},
      {"um so i think uh we should go", "en_US", "So i think we should go"},
      {"anything else that's pending, um, just let me know", "en_GB",
       "Anything else that's pending, just let me know"},
      {"we can ummm tackle it", std::nullopt, "We can tackle it"},
      {"uhhm errm hmmm ahh ok", std::nullopt, "Ok"},
      {"her error", std::nullopt, "Her error"},
      {"the the the budget", std::nullopt, "The budget"},
      {"The the budget", std::nullopt, "The budget"},
      {"and and", std::nullopt, "And"},
      {"hello , world !", std::nullopt, "Hello, world!"},
      {", so we go", std::nullopt, "So we go"},
      {"Really?, yes", std::nullopt, "Really? Yes"},
      {"yes;; no", std::nullopt, "Yes; no"},
      {"first line\nsecond\r\n  line", std::nullopt, "First line second line"},
      {"um so i think uh", "de_DE", "um so i think uh"},
      {"um so", "fr-CA", "um so"},
      {"", std::nullopt, ""},
      {"ärger. über alles", std::nullopt, "Ärger. Über alles"},
      {"ßo what", std::nullopt, "SSo what"},
      // A mark that white space or the end does not follow ends no sentence.
      {"we need 3.5 apples", std::nullopt, "We need 3.5 apples"},
      {"e.g. this", std::nullopt, "E.g. This"},
      {"wow!really. done.", std::nullopt, "Wow!really. Done."},
      {"is it? yes! fine", std::nullopt, "Is it? Yes! Fine"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranscriptTextFilter::clean(c.input, c.locale), c.expected) << c.input;
  }
}

TEST(TranscriptTextFilter, LanguageCodeIsThePartBeforeTheRegion) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "en"}, {"", "en"}, {"en_GB", "en"}, {"de-CH", "de"}, {"FR", "fr"}, {"_x", ""}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(TranscriptTextFilter::languageCode(locale), code);
}

}  // namespace
}  // namespace quill
